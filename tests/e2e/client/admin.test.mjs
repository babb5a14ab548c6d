// Administration in the real client as the seeded administrator: products and their images,
// deactivation, a stock batch, orders with paging, grouping and mail resend, commissions.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  backendCommand,
  backendDocument,
  backendPaths,
  fill,
  signIn,
  toastText,
  uidOf,
  useSeededApp,
} from './harness.mjs';

const env = useSeededApp();

const navigate = (page, path) =>
  page.evaluate((path) => {
    history.pushState({}, '', path);
    dispatchEvent(new PopStateEvent('popstate', { state: {} }));
  }, path);
const setDoc = (path, fields) =>
  backendCommand([
    'doc',
    'set',
    '--data',
    env.backend.dataDir,
    '--path',
    path,
    '--value',
    JSON.stringify({ mapValue: { fields } }),
  ]);
const dismissToasts = (page) =>
  page.locator('ion-toast').evaluateAll((toasts) => toasts.forEach((t) => t.remove()));

async function admin() {
  const page = await env.open('/Login');
  await signIn(page, 'admin@kelvra.local');
  await page.waitForURL((url) => url.pathname === '/agent-tabs/Home');
  await page.locator('page-home .earnings').waitFor(); // the dashboard also loads the catalogue
  return page;
}

async function answer(page, button) {
  const alert = page.locator('ion-alert');
  await alert.waitFor();
  const message = (await alert.locator('.alert-message').textContent()).trim();
  await alert.locator('button', { hasText: button }).click();
  await alert.waitFor({ state: 'detached' });
  return message;
}

// Opens a row's sliding actions and taps one.
async function slideAction(page, productId, action) {
  const row = page.locator(`ion-item-sliding[data-product-id="${productId}"]`);
  await row.evaluate((r, side) => r.open(side), action === 'delete' ? 'end' : 'start');
  await row.locator(`ion-item-option.${action}`).click();
}

test('only administrators reach the administration', async () => {
  const page = await env.open('/Login');
  await signIn(page, 'sipho@kelvra.local');
  await page.waitForURL((url) => url.pathname === '/agent-tabs/Home');
  for (const path of ['/Admin/orders', '/edit-product-quantity']) {
    await navigate(page, path);
    await page.waitForTimeout(300);
    assert.equal(new URL(page.url()).pathname, '/agent-tabs/Home', path);
  }
  const adminPage = await admin();
  await adminPage.locator('ion-menu ion-item.admin').evaluate((item) => item.click());
  await adminPage.waitForURL((url) => url.pathname === '/agent-tabs/Admin');
  assert.deepEqual(await adminPage.locator('page-admin .function span').allTextContents(), [
    'Manage Products',
    'Add Stock',
    'Commissions',
    'Orders',
  ]);
});

test('products: deactivate one held in a cart, create one with an upload, give another a past image', async () => {
  const page = await admin();
  const [held, other] = backendPaths(env, "collection_id = 'allProducts'").map(
    (p) => p.split('/')[1],
  );
  const johan = await uidOf(env, 'johan@kelvra.local');
  await setDoc(`shoppingCarts/${johan}/cartProducts/${held}`, {
    productID: { stringValue: held },
    quantity: { integerValue: '1' },
  });

  await navigate(page, '/Admin/product-list');
  await page.locator(`ion-item-sliding[data-product-id="${held}"]`).waitFor();
  await slideAction(page, held, 'delete');
  assert.match(
    await answer(page, 'Yes'),
    /^This prodict cannot be deleted because it exists in some shopping carts/,
  );
  assert.equal(await toastText(page), 'You have successfully deavtivated this product');
  assert.equal((await backendDocument(env, `allProducts/${held}`)).isActive.booleanValue, false);
  assert.ok(
    await backendDocument(env, `shoppingCarts/${johan}/cartProducts/${held}`),
    'the cart keeps it',
  );
  await dismissToasts(page);

  // A new product with an uploaded picture.
  await page.locator('page-product-list ion-button.add-new').click();
  const editor = page.locator('page-createupdate-products');
  for (const [name, value] of Object.entries({
    productName: 'Test Bloom',
    brandName: 'Test Brand',
    price: '130',
    size: '30ml',
  })) {
    await editor.locator(`ion-input[name="${name}"] input`).fill(value);
  }
  await editor.locator('input.image-file').setInputFiles({
    name: 'bloom.svg',
    mimeType: 'image/svg+xml',
    buffer: Buffer.from('<svg xmlns="http://www.w3.org/2000/svg"/>'),
  });
  await editor.locator('ion-select.product-type').click();
  await page.locator('ion-popover ion-radio', { hasText: 'Her' }).click();
  await editor.locator('ion-button.create').click();
  await editor.waitFor({ state: 'detached' });
  const [created] = backendPaths(
    env,
    "collection_id = 'allProducts' and json_extract(fields, '$.productName.stringValue') = 'Test Bloom'",
  );
  const stored = await backendDocument(env, created);
  assert.equal(stored.productID.stringValue, created.split('/')[1]);
  assert.equal(stored.productType.stringValue, 'zururizez');
  assert.match(stored.imageSrc.stringValue, /images%2Fbloom\.svg\?alt=media&token=/);

  // Another product takes a picture uploaded before.
  await slideAction(page, other, 'edit');
  await editor.locator('ion-button.past-images').click();
  const picture = page.locator('page-image-list img').first();
  await picture.waitFor();
  const url = await picture.getAttribute('src');
  await picture.click();
  await editor.locator('img.past').waitFor();
  await editor.locator('ion-button.update').click();
  assert.equal(await toastText(page), 'The product has been updated successfully');
  assert.equal((await backendDocument(env, `allProducts/${other}`)).imageSrc.stringValue, url);
});

test('a stock batch of 5 and 3 on one product raises it by 8; amounts must be whole numbers', async () => {
  const page = await admin();
  const [product] = backendPaths(
    env,
    "collection_id = 'allProducts' and json_extract(fields, '$.isActive.booleanValue') = 1",
  );
  const id = product.split('/')[1];
  const before = Number((await backendDocument(env, product)).stockQuantity.integerValue);
  await navigate(page, '/Admin/edit-product-quantity');
  const editor = page.locator('page-edit-product-quantity');
  const choose = async (button, amount) => {
    await editor.locator(`ion-button.${button}`).click();
    await editor.locator(`.selector ion-item[data-product-id="${id}"]`).click();
    await fill(page, 'amount', amount);
    await editor.locator('ion-button.add-quantity').click();
  };
  await choose('add-first', '2.5');
  assert.match(await toastText(page), /^Please enter a whole number of units/);
  await dismissToasts(page);
  await fill(page, 'amount', '5');
  await editor.locator('ion-button.add-quantity').click();
  await editor.locator('.addition').first().waitFor();
  await choose('add-another', '1');
  await editor.locator('.addition').nth(1).locator('ion-button.remove').click(); // taken back
  await page.waitForFunction(
    () => document.querySelectorAll('page-edit-product-quantity .addition').length === 1,
  );
  await choose('add-another', '3');
  await editor.locator('.addition').nth(1).waitFor();
  assert.equal(await editor.locator('.addition').count(), 2);
  await editor.locator('ion-button.submit').click();
  await answer(page, 'Yes');
  assert.equal(await toastText(page), 'The products have been successfully updated');
  await page.waitForURL((url) => url.pathname === '/agent-tabs/Admin');
  assert.equal(
    Number((await backendDocument(env, product)).stockQuantity.integerValue),
    before + 8,
  );
});

test('orders page 10, +9, +6, grouped by day; a resend reports the mail sender', async () => {
  // 16 seeded orders and 9 more around a year's end.
  const buyer = await uidOf(env, 'sipho@kelvra.local');
  const dates = [
    '2025-12-31T10:00',
    '2025-12-31T09:00',
    '2026-01-01T10:00',
    '2025-11-30T10:00',
    '2025-12-30T10:00',
    '2025-12-29T10:00',
    '2025-12-28T10:00',
    '2025-12-27T10:00',
    '2025-12-26T10:00',
  ];
  for (const [i, date] of dates.entries()) {
    await setDoc(`orders/${900 + i}`, {
      userID: { stringValue: buyer },
      orderDate: { timestampValue: new Date(date).toISOString() },
      products: { arrayValue: { values: [] } },
    });
  }
  const page = await admin();
  await navigate(page, '/Admin/orders');
  const rows = page.locator('page-orders ion-item.order');
  await rows.nth(9).waitFor();
  const counts = [await rows.count()];
  for (const expected of [19, 25]) {
    await page.locator('page-orders ion-button.load-more').click();
    await page.waitForFunction(
      (n) => document.querySelectorAll('page-orders ion-item.order').length === n,
      expected,
    );
    counts.push(await rows.count());
  }
  assert.deepEqual(counts, [10, 19, 25]);
  await page.locator('page-orders ion-button.load-more').click();
  assert.equal(await toastText(page), 'No more orders to lead');
  await dismissToasts(page);
  const days = await page.locator('page-orders ion-item-divider.day').allTextContents();
  for (const day of [
    'Thursday, January 1, 2026',
    'Wednesday, December 31, 2025',
    'Sunday, November 30, 2025',
  ]) {
    assert.equal(days.filter((d) => d.trim() === day).length, 1, day);
  }

  const resend = async (orderNumber) => {
    await page.locator(`page-orders ion-item.order[data-order="${orderNumber}"]`).click();
    await page.locator('ion-action-sheet button', { hasText: 'Resend Email' }).click();
    const text = await toastText(page);
    await dismissToasts(page);
    return text;
  };
  const [mail] = backendPaths(
    env,
    "collection_id = 'mail' and json_extract(fields, '$.orderNumber.integerValue') is not null",
  );
  const orderNumber = Number((await backendDocument(env, mail)).orderNumber.integerValue);
  assert.equal(await resend(orderNumber), 'Email has been sent successfully.');
  await backendCommand([
    'doc',
    'set',
    '--data',
    env.backend.dataDir,
    '--path',
    mail,
    '--field',
    'to',
    '--value',
    JSON.stringify({ arrayValue: { values: [{ stringValue: 'nobody@fail.invalid' }] } }),
  ]);
  assert.equal(
    await resend(orderNumber),
    'Email failed to send. Please contact your system administrator',
  );
});

test('commissions of a month are listed largest first and marked paid after a Yes', async () => {
  const page = await admin();
  const now = new Date();
  await navigate(page, '/Admin/Commissions');
  await page.locator(`page-commissions ion-accordion.year-${now.getFullYear()}`).click();
  await page.locator(`page-commissions ion-item.month-${now.getMonth()}`).click();
  const rows = page.locator('page-commission-year ion-item.commission');
  await rows.first().waitFor();
  const amounts = (await rows.locator('.amount').allTextContents()).map((t) =>
    Number(t.replace(/[R,]/g, '')),
  );
  assert.deepEqual(
    amounts,
    [...amounts].sort((a, b) => b - a),
  );
  await page.waitForFunction(() =>
    [...document.querySelectorAll('page-commission-year .count')].some(
      (c) => c.textContent !== '0',
    ),
  );

  const receiver = await rows.first().getAttribute('data-receiver');
  const doc = `monthlyCommission/${receiver}_${now.getMonth()}_${now.getFullYear()}`;
  const box = rows.first().locator('ion-checkbox');
  await box.click();
  assert.equal(await answer(page, 'No'), 'Are you sure you want to set this user as paid?');
  assert.equal(await box.evaluate((b) => b.checked), false);
  assert.equal((await backendDocument(env, doc)).isPaid.booleanValue, false);
  await box.click();
  await answer(page, 'Yes');
  await page.waitForFunction(
    (r) => document.querySelector(`[data-receiver="${r}"] ion-checkbox`)?.checked === true,
    receiver,
  );
  assert.equal((await backendDocument(env, doc)).isPaid.booleanValue, true);
});
