// The money path in the real client against the seeded backend and its stand-ins: shop, cart,
// delivery, the card widget, payment completion and my orders; the cart's expiry and the
// reservation that cannot oversell.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  backendCommand,
  backendDocument,
  fill,
  signIn,
  stored,
  toastText,
  uidOf,
  useSeededApp,
} from './harness.mjs';

const env = useSeededApp();

async function signedIn(email, landing, context) {
  const page = context ? await context.newPage() : await env.open('/Login');
  if (context) await page.goto(`${env.origin}/Login`);
  await signIn(page, email);
  await page.waitForURL((url) => url.pathname === landing);
  return page;
}

const navigate = (page, path) =>
  page.evaluate((path) => {
    history.pushState({}, '', path);
    dispatchEvent(new PopStateEvent('popstate', { state: {} }));
  }, path);

const dismissToasts = (page) =>
  page.locator('ion-toast').evaluateAll((toasts) => toasts.forEach((t) => t.remove()));

// Opens a product line from the shop and adds `times` units of its first product.
async function addFromShop(page, shopPath, button, times) {
  await navigate(page, shopPath);
  await page.getByRole('button', { name: button }).click();
  const product = page.locator('page-products ion-card.product').first();
  await product.waitFor();
  for (let i = 1; i <= times; i++) {
    await product.locator('ion-button.add').click();
    await page.waitForFunction(
      ([i]) =>
        document.querySelector('page-products ion-card.product .quantity')?.textContent ===
        String(i),
      [i],
    );
  }
  return product.getAttribute('data-product-id');
}

async function payWithCard(page, number) {
  const form = page.locator('form.paymentWidgets');
  await form.locator('input[name="card.number"]').fill(number);
  await form.locator('input[name="card.expiry"]').fill('12 / 39');
  await form.locator('input[name="card.holder"]').fill('A Buyer');
  await form.locator('input[name="card.cvv"]').fill('123');
  await Promise.all([
    page.waitForURL(/\/paymentsuccess\?id=/),
    form.locator('button.wpwl-button-pay').click(),
  ]);
}

async function alertText(page) {
  const alert = page.locator('ion-alert');
  await alert.waitFor();
  const header = (await alert.locator('.alert-title').textContent()).trim();
  await alert.locator('button', { hasText: 'OK' }).click();
  await alert.waitFor({ state: 'detached' });
  return header;
}

test('an agent buys with delivery to a pickup point and finds the order', async () => {
  const page = await signedIn('lerato@kelvra.local', '/agent-tabs/Home');
  await addFromShop(page, '/agent-tabs/Shop', 'Show Products for Him', 2);
  await page.locator('ion-tab-button.cart').click();
  await page.waitForURL((url) => url.pathname === '/agent-tabs/cart/page');
  const cart = page.locator('page-cart');
  assert.equal(
    (await cart.locator('.unit-price').first().textContent()).trim(),
    'Price Per Unit: R120.00',
  );
  assert.equal(await cart.locator('.agent-price').count(), 0);

  await cart.locator('ion-radio', { hasText: 'Pargo Pick n Collect' }).click();
  await page
    .frameLocator('iframe#iframe')
    .locator('li', { hasText: 'Pargo Rosebank Mall' })
    .click();
  await cart.locator('.chosen-point').waitFor();
  assert.match(
    await cart.locator('.chosen-point').textContent(),
    /Store Name: Pargo Rosebank Mall/,
  );
  assert.equal((await cart.locator('.grand-total').textContent()).trim(), 'R 330.00');

  await cart.locator('ion-button.pay-now').click();
  await payWithCard(page, '4111 1111 1111 1111');
  assert.equal(await alertText(page), 'Order Successfully Created');
  assert.equal(
    (await page.locator('.order-status').textContent()).trim(),
    'Order Successfully Created',
  );
  assert.equal(
    (await page.locator('.delivery-method').textContent()).trim(),
    'Pargo Pick-Up Point',
  );
  assert.equal((await page.locator('.grand-total').textContent()).trim(), 'R330.00');
  const number = (await page.locator('.order-number').textContent()).trim();
  assert.equal(await stored(page, 'cartRefreshStatus'), true);

  await navigate(page, '/agent-tabs/MyOrders');
  const first = page.locator('page-my-orders ion-card.order').first();
  await first.waitFor();
  assert.match(
    await first.locator('ion-card-title').textContent(),
    new RegExp(`^Order#${number} `),
  );
  assert.equal(
    (await first.locator('.total').textContent()).trim(),
    'Total Cost of Order: R330.00',
  );
});

test('a customer pays twice the agent price, has it delivered, and a declined card keeps the cart', async () => {
  const page = await signedIn('customer@kelvra.local', '/Shop');
  await addFromShop(page, '/Shop', 'Show Products for Her', 1);
  await navigate(page, '/Shop');
  await page.locator('page-shop ion-button.cart').click();
  const cart = page.locator('ion-modal page-cart');
  await cart.locator('.line').waitFor();
  assert.equal((await cart.locator('.unit-price').textContent()).trim(), 'Price Per Unit: R240.00');
  assert.equal(
    (await cart.locator('.agent-price').textContent()).trim(),
    '(R120.00 if you were an Agent)',
  );

  // A declined card: back to the cart page with the cart as it was.
  await cart.locator('ion-radio', { hasText: /^Delivery$/ }).click();
  await cart.locator('ion-radio', { hasText: 'Default' }).click();
  await cart.locator('.chosen-address').waitFor();
  await cart.locator('ion-button.pay-now').click();
  await payWithCard(page, '4000 0000 0000 0002');
  assert.equal(await alertText(page), 'The Payment Has Failed');
  await page.waitForURL((url) => url.pathname === '/cart/page');
  await page.locator('page-cart .line').waitFor();
  assert.equal(await page.locator('page-cart .line').count(), 1);

  // A new address, then an accepted card.
  const pageCart = page.locator('page-cart');
  await pageCart.locator('ion-radio', { hasText: /^Delivery$/ }).click();
  await pageCart.locator('ion-radio', { hasText: 'New' }).click();
  for (const [name, value] of Object.entries({
    streetAddress: ' 7 Loop St ',
    suburb: 'Gardens',
    city: 'Cape Town',
    province: 'Western Cape',
    postalCode: '8001',
  })) {
    await fill(page, name, value);
  }
  await page.locator('page-address ion-button.submit-address').click();
  assert.equal(await toastText(page), 'Address was successfully submitted');
  assert.match(
    await pageCart.locator('.chosen-address').textContent(),
    /Street Address: {2}7 Loop St /,
  );
  assert.equal((await pageCart.locator('.grand-total').textContent()).trim(), 'R 330.00');
  await pageCart.locator('ion-button.pay-now').click();
  await payWithCard(page, '4111 1111 1111 1111');
  assert.equal(await alertText(page), 'Order Successfully Created');
  assert.equal((await page.locator('.delivery-method').textContent()).trim(), 'Direct Delivery');
  const order = await backendDocument(
    env,
    `orders/${(await page.locator('.order-number').textContent()).trim()}`,
  );
  assert.equal(order.address.mapValue.fields.streetAddress.stringValue, ' 7 Loop St ');
  assert.equal(order.products.arrayValue.values[0].mapValue.fields.price.doubleValue, 240);
});

test('a cart expires after 23 hours unless a payment is under way', async () => {
  const page = await signedIn('johan@kelvra.local', '/agent-tabs/Home');
  const productId = await addFromShop(page, '/agent-tabs/Shop', 'Show Products for Him', 1);
  const uid = await uidOf(env, 'johan@kelvra.local');
  const stock = async () =>
    Number((await backendDocument(env, `allProducts/${productId}`)).stockQuantity.integerValue);
  const setRoot = (field, value) =>
    backendCommand([
      'doc',
      'set',
      '--data',
      env.backend.dataDir,
      '--path',
      `shoppingCarts/${uid}`,
      '--field',
      field,
      '--value',
      JSON.stringify(value),
    ]);
  const hoursAgo = (h) => ({ timestampValue: new Date(Date.now() - h * 3_600_000).toISOString() });
  // A fresh start of the client loads the cart, and with it decides the expiry.
  const unitsAfterRestart = async (expected) => {
    await page.goto(`${env.origin}/agent-tabs/Shop`);
    await page.getByRole('button', { name: 'Show Products for Him' }).click();
    const quantity = `page-products ion-card[data-product-id="${productId}"] .quantity`;
    await page.waitForFunction(
      ([q, e]) => document.querySelector(q)?.textContent === e,
      [quantity, expected],
    );
  };
  const before = await stock();
  const cases = [
    { created: 22 + 59 / 60, status: 'idle', kept: true },
    { created: 30, status: 'paymentProcessing', kept: true },
    { created: 23.01, status: 'idle', kept: false },
  ];
  for (const c of cases) {
    await setRoot('created', hoursAgo(c.created));
    await setRoot('status', { stringValue: c.status });
    await unitsAfterRestart(c.kept ? '1' : '0');
  }
  for (let i = 0; i < 50 && (await backendDocument(env, `shoppingCarts/${uid}`)); i++)
    await page.waitForTimeout(100);
  assert.equal(await backendDocument(env, `shoppingCarts/${uid}`), null);
  assert.equal(await backendDocument(env, `shoppingCarts/${uid}/cartProducts/${productId}`), null);
  assert.equal(await stock(), before + 1, 'the expired unit went back to stock');
});

test('two buyers race for the last unit: exactly one gets it', async () => {
  const context = await env.browser.newContext({ viewport: { width: 450, height: 900 } });
  const other = await env.browser.newContext({ viewport: { width: 450, height: 900 } });
  const [a, b] = await Promise.all([
    signedIn('nomsa@kelvra.local', '/agent-tabs/Home', context),
    signedIn('pieter@kelvra.local', '/agent-tabs/Home', other),
  ]);
  for (const page of [a, b]) {
    await navigate(page, '/agent-tabs/Shop');
    await page.getByRole('button', { name: 'Show Products for Her' }).click();
    await page.locator('page-products ion-card.product').first().waitFor();
  }
  const productId = await a
    .locator('page-products ion-card.product')
    .last()
    .getAttribute('data-product-id');
  await backendCommand([
    'doc',
    'set',
    '--data',
    env.backend.dataDir,
    '--path',
    `allProducts/${productId}`,
    '--field',
    'stockQuantity',
    '--value',
    '{"integerValue":"1"}',
  ]);
  // Both lists still show the old count, so both buyers try.
  await Promise.all(
    [a, b].map((page) =>
      page.locator(`page-products ion-card[data-product-id="${productId}"] ion-button.add`).click(),
    ),
  );
  const quantities = await Promise.all(
    [a, b].map(async (page) => {
      await page.waitForFunction(() => !document.querySelector('ion-loading'));
      return page
        .locator(`page-products ion-card[data-product-id="${productId}"] .quantity`)
        .textContent();
    }),
  );
  assert.deepEqual(quantities.sort(), ['0', '1']);
  assert.equal(
    (await backendDocument(env, `allProducts/${productId}`)).stockQuantity.integerValue,
    '0',
  );
  await context.close();
  await other.close();
});

test('removing units gives each back to stock once; the last one takes the cart; a fresh snapshot spares the read', async () => {
  const page = await signedIn('sipho@kelvra.local', '/agent-tabs/Home');
  const uid = await uidOf(env, 'sipho@kelvra.local');
  const productId = await addFromShop(page, '/agent-tabs/Shop', 'Show Products for Her', 3);
  const stock = async () =>
    Number((await backendDocument(env, `allProducts/${productId}`)).stockQuantity.integerValue);
  const card = page.locator(`page-products ion-card[data-product-id="${productId}"]`);
  const quantityIs = (n) =>
    page.waitForFunction(
      ([id, n]) =>
        document.querySelector(`page-products ion-card[data-product-id="${id}"] .quantity`)
          ?.textContent === n,
      [productId, String(n)],
    );
  const start = await stock();
  await card.locator('ion-button.remove').click();
  await quantityIs(2);
  await page.waitForFunction(() => !document.querySelector('ion-loading'));
  assert.equal(await stock(), start + 1);

  // The stored line changes behind the client's back; while the snapshot is fresh the client
  // does not read the lines again, once marked stale it does.
  const line = `shoppingCarts/${uid}/cartProducts/${productId}`;
  await page.goto(`${env.origin}/agent-tabs/Shop`); // a load reads the lines and marks the snapshot fresh
  await page.getByRole('button', { name: 'Show Products for Her' }).click();
  await quantityIs(2);
  await backendCommand([
    'doc',
    'set',
    '--data',
    env.backend.dataDir,
    '--path',
    line,
    '--field',
    'quantity',
    '--value',
    '{"integerValue":"5"}',
  ]);
  await page.goto(`${env.origin}/agent-tabs/Shop`);
  await page.getByRole('button', { name: 'Show Products for Her' }).click();
  await quantityIs(2);
  await backendCommand([
    'doc',
    'set',
    '--data',
    env.backend.dataDir,
    '--path',
    line,
    '--field',
    'quantity',
    '--value',
    '{"integerValue":"2"}',
  ]);

  for (const left of [1, 0]) {
    await card.locator('ion-button.remove').click();
    await quantityIs(left);
    await page.waitForFunction(() => !document.querySelector('ion-loading'));
  }
  assert.equal(await stock(), start + 3);
  assert.equal(await backendDocument(env, line), null);
  assert.equal(
    await backendDocument(env, `shoppingCarts/${uid}`),
    null,
    'the last line takes the cart',
  );
  await card.locator('ion-button.remove').click();
  assert.equal(await toastText(page), 'This product is not in your cart');
});
