// The agent's own world in the real client against the seeded backend: the dashboard, the
// downline lists and their cache, the tab bar, and sales captured by hand.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  backendCommand,
  backendDocument,
  fill,
  signIn,
  toastText,
  uidOf,
  useSeededApp,
} from './harness.mjs';

const env = useSeededApp();

async function signedIn(email, context) {
  const page = context ? await context.newPage() : await env.open('/Login');
  if (context) await page.goto(`${env.origin}/Login`);
  await signIn(page, email);
  await page.waitForURL((url) => url.pathname === '/agent-tabs/Home');
  await page.locator('page-home .earnings').waitFor();
  return page;
}

const text = async (locator) => (await locator.textContent()).trim();
const money = (rand) =>
  `R${rand.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;
const month = () => `${new Date().getMonth()}_${new Date().getFullYear()}`;
const setField = (path, field, value) =>
  backendCommand([
    'doc',
    'set',
    '--data',
    env.backend.dataDir,
    '--path',
    path,
    '--field',
    field,
    '--value',
    JSON.stringify(value),
  ]);

test('the dashboard shows the commission, the levels, and lists that are cached until marked', async () => {
  const page = await signedIn('sipho@kelvra.local');
  const sipho = await uidOf(env, 'sipho@kelvra.local');
  const lerato = await uidOf(env, 'lerato@kelvra.local');
  const earned = await backendDocument(env, `monthlyCommission/${sipho}_${month()}`);
  assert.equal(await text(page.locator('page-home .referral')), 'Referral Code: S1000001');
  assert.equal(
    await text(page.locator('page-home .commission')),
    money(earned.totalCommission.doubleValue),
  );
  assert.deepEqual(await page.locator('page-home .level .count').allTextContents(), [
    '2 Agents',
    '1 Agent',
    '1 Agent',
  ]);
  assert.deepEqual(await page.locator('ion-tab-button ion-label').allTextContents(), [
    'Network',
    'Roadmap',
    'Shop',
    'Cart',
    'Orders',
    'Alerts',
  ]);
  assert.equal(await text(page.locator('ion-tab-button.cart ion-badge')), '0');

  const openLevel1 = async () => {
    await page.locator('page-home .level-1').click();
    await page.waitForURL((url) => url.pathname.startsWith('/agent-list/1/'));
    await page.locator('page-agent-list ion-card.agent').nth(1).waitFor();
    const cards = await page.locator('page-agent-list ion-card.agent').allTextContents();
    await page.goBack();
    await page.locator('page-home .earnings').waitFor();
    return cards.join('\n');
  };
  const perAgent = await backendDocument(env, `perAgentMonthlyDoc/${sipho}_${lerato}_${month()}`);
  const first = await openLevel1();
  assert.match(first, /Lerato Nkosi/);
  assert.match(
    first,
    new RegExp(`Commission Earned This Month: ${money(perAgent.totalCommission.doubleValue)}`),
  );
  assert.match(first, /Total Direct Agents: 1/);

  // A new dashboard within the hour reads nothing again: the cached list shows.
  await setField(`agents/${lerato}`, 'agentPhoneNo', { stringValue: '0710000000' });
  await page.reload();
  await page.locator('page-home .earnings').waitFor();
  assert.doesNotMatch(await openLevel1(), /0710000000/);

  // A forced refresh that finds the level changed marks it: the next opening reads it again.
  await setField(`agents/${sipho}`, 'level1CommissionUpdated', {
    timestampValue: new Date().toISOString(),
  });
  await page.locator('page-home ion-button.refresh').click();
  await page.waitForFunction(() => !document.querySelector('ion-loading'));
  assert.match(await openLevel1(), /0710000000/);
});

test('an empty level is refused with a warning', async () => {
  const page = await signedIn('johan@kelvra.local');
  await page.locator('page-home .level-1').click();
  assert.equal(await toastText(page), 'You do not have enough agents to perform this function');
  assert.equal(new URL(page.url()).pathname, '/agent-tabs/Home');
});

async function captureSale(page, quantity, price) {
  await page.goto(`${env.origin}/Sales`);
  const choice = page.locator('page-sales .choice').first();
  await choice.waitFor();
  await choice.click();
  await page.locator('page-productdetails ion-input[name="quantity"] input').fill(String(quantity));
  await page.locator('page-productdetails ion-input[name="price"] input').fill(String(price));
  await page.evaluate(() => document.querySelector('ion-modal').dismiss());
  await page.locator('ion-modal').waitFor({ state: 'detached' });
  assert.equal(
    await text(page.locator('page-sales .total')),
    `Total Sales Amount: ${money(quantity * price)}`,
  );
  await page.locator('page-sales ion-button.capture').click();
  return toastText(page);
}

test('sales are captured with their own numbers and listed with their totals', async () => {
  const page = await signedIn('nomsa@kelvra.local');
  assert.equal(await captureSale(page, 2, 150), 'Sale Successfully Captured');
  assert.equal(
    await page.locator('page-sales .none').textContent(),
    'Please Select Products Above',
  );

  await page.goto(`${env.origin}/MySales`);
  const sale = page.locator('page-my-sales ion-card.sale').first();
  await sale.locator('.total').waitFor();
  await page.waitForFunction(() =>
    document.querySelector('page-my-sales .sale .total')?.textContent.includes('R300.00'),
  );
  assert.equal(await text(page.locator('page-my-sales .gross')), 'Total Gross Sales: R300.00');

  // Two agents capturing at the same moment get different numbers.
  const contexts = await Promise.all(
    [1, 2].map(() => env.browser.newContext({ viewport: { width: 450, height: 900 } })),
  );
  const pages = await Promise.all([
    signedIn('lerato@kelvra.local', contexts[0]),
    signedIn('pieter@kelvra.local', contexts[1]),
  ]);
  const answers = await Promise.all(pages.map((p) => captureSale(p, 1, 100)));
  assert.deepEqual(answers, ['Sale Successfully Captured', 'Sale Successfully Captured']);
  const owners = await Promise.all(
    [2, 3].map(async (n) => (await backendDocument(env, `sales/${n}`))?.userID.stringValue),
  );
  assert.deepEqual(
    owners.sort(),
    [await uidOf(env, 'lerato@kelvra.local'), await uidOf(env, 'pieter@kelvra.local')].sort(),
  );
  assert.equal((await backendDocument(env, 'saleNumbers/current')).saleNumber.integerValue, '4');
  await Promise.all(contexts.map((c) => c.close()));
  void fill;
});
