// Benchmark (make bench): with 200 products in the catalogue, the time from opening a product
// line in the shop to its list drawn, and from tapping "add" to the cart badge counting the
// unit. The real client in Chromium against a seeded backend on port 8787; medians of 7 runs.
import { chromium } from 'playwright-core';

import { backendCommand, serveClient, signIn, startSeededBackend } from './harness.mjs';

const runs = 7;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const backend = await startSeededBackend();
const site = await serveClient();
const origin = `http://127.0.0.1:${site.address().port}`;
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu'],
});
try {
  // 184 more products make 200, half in each line.
  for (let i = 0; i < 184; i++) {
    const id = `bench${String(i).padStart(4, '0')}`;
    const fields = {
      productName: { stringValue: `Bench ${i}` },
      stockQuantity: { integerValue: '100' },
      price: { integerValue: '120' },
      imageSrc: { stringValue: '' },
      productID: { stringValue: id },
      size: { stringValue: '50ml' },
      productType: { stringValue: i % 2 === 0 ? 'zevuziruz' : 'zururizez' },
      brandName: { stringValue: `Brand ${i % 20}` },
      isCommissionable: { booleanValue: true },
      isActive: { booleanValue: true },
    };
    await backendCommand([
      'doc',
      'set',
      '--data',
      backend.dataDir,
      '--path',
      `allProducts/${id}`,
      '--value',
      JSON.stringify({ mapValue: { fields } }),
    ]);
  }

  const page = await (
    await browser.newContext({ viewport: { width: 450, height: 900 } })
  ).newPage();
  await page.goto(`${origin}/Login`);
  await signIn(page, 'admin@kelvra.local');
  await page.waitForURL((url) => url.pathname === '/agent-tabs/Home');

  const opened = [];
  const badge = [];
  for (let i = 0; i < runs; i++) {
    await page.goto(`${origin}/agent-tabs/Shop`);
    const button = page.getByRole('button', { name: 'Show Products for Him' });
    await button.waitFor();
    await page.waitForTimeout(300); // let the shop's own loads settle
    const start = Date.now();
    await button.click();
    await page.waitForFunction(
      () => document.querySelectorAll('page-products ion-card.product').length >= 100,
    );
    opened.push(Date.now() - start);

    const counter = page.locator('ion-tab-button.cart ion-badge');
    const before = await counter.textContent();
    const t0 = Date.now();
    await page.locator('page-products ion-card.product').nth(i).locator('ion-button.add').click();
    await page.waitForFunction(
      (b) => document.querySelector('ion-tab-button.cart ion-badge')?.textContent !== b,
      before,
    );
    badge.push(Date.now() - t0);
  }
  console.log(
    `line opened to 100 products drawn: median ${median(opened)} ms (${opened.join(', ')})`,
  );
  console.log(`"add" tapped to badge updated: median ${median(badge)} ms (${badge.join(', ')})`);
} finally {
  await browser.close();
  site.close();
  await backend.stop();
  backend.remove();
}
