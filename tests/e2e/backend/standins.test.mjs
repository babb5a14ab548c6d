// The stand-in pages the env.backend serves in place of outside providers.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { repoRoot, useBackendAndBrowser } from './harness.mjs';

const env = useBackendAndBrowser();

test('the pickup-point map posts the chosen point through the client relay', async () => {
  const page = await env.browser.page(env.backend, 'map');
  // The client's own relay, as the classic script bundle defines it.
  await page.addScriptTag({ content: readFileSync(join(repoRoot, 'src/assets/js/pargo.js'), 'utf8') });
  const chosen = page.evaluate((mapOrigin) => {
    window.eventListener(mapOrigin);
    return new Promise((resolve) => addEventListener('PargoPoint', (e) => resolve(e.detail), { once: true }));
  }, env.backend.url);
  await page.evaluate((src) => {
    const frame = document.createElement('iframe');
    frame.src = src;
    document.body.append(frame);
  }, `${env.backend.url}/pickup-map?token=demo-token`);
  const map = page.frameLocator('iframe');
  await map.locator('#search').fill('durban');
  assert.equal(await map.locator('li').count(), 2);
  await map.locator('li', { hasText: 'Gateway' }).click();
  assert.deepEqual(await chosen, {
    storeName: 'Pargo Gateway',
    address1: '1 Palm Boulevard',
    suburb: 'Umhlanga',
    city: 'Durban',
    postalcode: '4319',
    pargoPointCode: 'pup0007',
    businessHours: 'Monday-Friday 09:00-18:00, Saturday 09:00-15:00',
  });

  const noToken = await fetch(`${env.backend.url}/pickup-map`);
  assert.equal(noToken.status, 403);
});
