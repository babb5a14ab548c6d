// Card payments through the real SDK and the card widget stand-in: charge, pay in the widget,
// confirm into an order (with its mail, commissions and the removal of the paid cart), and the
// refusals and partial failures the payment completion screen handles.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { backendCommand, connect, useBackendAndBrowser } from './harness.mjs';

const env = useBackendAndBrowser(setUpShop);
const people = {}; // name -> { page, uid }
const catalogue = {
  musk: { productName: 'Musk Noir', brandName: 'Brand A', price: 120, isCommissionable: true },
  rose: { productName: 'Rose Eau', brandName: 'Brand B', price: 200, isCommissionable: false },
};

async function register(name, email, record) {
  const page = await env.browser.page(env.backend, name);
  const uid = await page.evaluate(async ([email, record]) => {
    const { user } = await window.sdk.auth.createUserWithEmailAndPassword(window.fb.auth, email, 'secret-1');
    await window.call('registerUser', { uid: user.uid, firstName: 'F', surname: 'S', email, ...record });
    return user.uid;
  }, [email, record]);
  people[name] = { page, uid };
  return people[name];
}

// Fills the user's cart as the client does, with the unit prices the client would show -
// or with `prices` given, as a tampering client might.
function fillCart(person, lines, prices = {}) {
  return person.page.evaluate(async ([uid, lines, catalogue, prices]) => {
    const f = window.sdk.firestore;
    const db = window.fb.db;
    await f.setDoc(f.doc(db, 'shoppingCarts', uid), { userId: uid, status: 'paymentProcessing', created: f.serverTimestamp(), updated: f.serverTimestamp() });
    for (const [id, quantity] of Object.entries(lines)) {
      const p = catalogue[id];
      await f.setDoc(f.doc(db, 'shoppingCarts', uid, 'cartProducts', id), { ...p, price: prices[id] ?? p.price, quantity, productID: id, imageSrc: '', productType: 'zevuziruz' });
    }
  }, [person.uid, lines, catalogue, prices]);
}

const cartSize = (person) =>
  person.page.evaluate(async (uid) => {
    const f = window.sdk.firestore;
    return (await f.getDocs(f.collection(window.fb.db, 'shoppingCarts', uid, 'cartProducts'))).size;
  }, person.uid);

const charge = (person, amount) =>
  person.page.evaluate((amount) => window.call('chargeAPI-chargeAPI', { amount, currency: 'ZAR', paymentType: 'DB', mode: 'test' }), amount);

// Pays a checkout the way the widget does, without drawing it.
const payDirectly = (id, number) =>
  fetch(`${env.backend.url}/v1/checkouts/${id}/payment`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ brand: 'VISA', number, expiryMonth: 12, expiryYear: 2099, cvv: '123', holder: 'A Buyer' }),
  });

const orderData = (checkOutID, point = 'pup0001') => ({
  checkOutID,
  mode: 'test',
  deliveryType: 'W2P',
  pargoSelectedPoint: { storeName: 'Pargo Rosebank Mall', pargoPointCode: point },
  address: null,
  agent: {},
  shoppingCartProducts: [],
});

const confirm = (person, data) => person.page.evaluate((data) => window.call('confirmPayment-confirmPayment', data), data);

const asAdmin = (fn, arg) => people.admin.page.evaluate(fn, arg);

// An administrator with the catalogue, an agent under them, an agent under her, a customer.
async function setUpShop() {
  const admin = await register('admin', 'admin@example.com', { agentType: 'agent', refererCode: 'K0000001', referralCode: 'A0000001' });
  await backendCommand(['user', 'admin', '--data', env.backend.dataDir, '--email', 'admin@example.com']);
  await admin.page.evaluate(async (catalogue) => {
    const f = window.sdk.firestore;
    for (const [id, p] of Object.entries(catalogue)) {
      await f.setDoc(f.doc(window.fb.db, 'allProducts', id), { ...p, productID: id, stockQuantity: 50, imageSrc: '', size: '50ml', productType: 'zevuziruz', isActive: true });
    }
  }, catalogue);
  await register('pam', 'pam@example.com', { agentType: 'agent', refererCode: 'A0000001', referralCode: 'P0000001' });
  await register('bob', 'bob@example.com', { agentType: 'agent', refererCode: 'P0000001', referralCode: 'B0000001' });
  await register('cus', 'cus@fail.invalid', { agentType: 'customer', referralCode: 'C0000001' });
}

test('a card payment in the widget becomes an order, its mail and its commissions', async () => {
  const bob = people.bob;
  // Two musk at R120 and one rose at R200, sent with a tampered price the backend ignores.
  await fillCart(bob, { musk: 2, rose: 1 }, { musk: 1 });
  const opened = await charge(bob, 530);
  const id = opened.payload.result.id;
  assert.match(id, /^[A-Za-z0-9]{32}$/);

  await bob.page.evaluate(([widget, action]) => {
    const form = document.createElement('form');
    form.className = 'paymentWidgets';
    form.action = action;
    form.dataset.brands = 'VISA MASTER AMEX';
    document.body.appendChild(form);
    const script = document.createElement('script');
    script.src = widget;
    document.body.appendChild(script);
  }, [`${env.backend.url}/v1/paymentWidgets.js?checkoutId=${id}`, `${env.browser.origin}/paymentsuccess`]);
  const form = bob.page.locator('form.paymentWidgets');
  await form.locator('input[name="card.number"]').fill('4111111111111112');
  await form.locator('input[name="card.expiry"]').fill('01/20');
  await form.locator('button').click();
  assert.equal(await form.locator('.wpwl-hint-cardNumberError').textContent(), 'Invalid card number or brand');
  assert.equal(await form.locator('.wpwl-hint-expiryError').textContent(), 'Invalid expiry date');

  await form.locator('input[name="card.number"]').fill('4111 1111 1111 1111');
  await form.locator('input[name="card.expiry"]').fill('12 / 39');
  await form.locator('input[name="card.holder"]').fill('Bob Buyer');
  await form.locator('input[name="card.cvv"]').fill('123');
  await Promise.all([bob.page.waitForURL(/\/paymentsuccess\?id=/), form.locator('button').click()]);
  assert.equal(new URL(bob.page.url()).searchParams.get('id'), id);

  await connect(bob.page, env.backend, 'bob');
  await bob.page.waitForFunction(() => new Promise((done) => window.sdk.auth.onAuthStateChanged(window.fb.auth, (u) => done(!!u))));
  const answer = await confirm(bob, orderData(id));
  assert.deepEqual(answer, {
    paymentSucess: true,
    error: null,
    errorType: null,
    payload: {
      orderNumber: 1,
      orderTotals: { vatAmount: 57.39, subTotal: 382.61, deliveryCost: 90, grandTotal: 530 },
      request: { deliveryType: 'W2P' },
    },
  });

  const order = await bob.page.evaluate(async () => {
    const f = window.sdk.firestore;
    const d = (await f.getDoc(f.doc(window.fb.db, 'orders', '1'))).data();
    return { ...d, orderDate: d.orderDate.toMillis() };
  });
  assert.equal(order.userID, bob.uid);
  assert.ok(Math.abs(order.orderDate - Date.now()) < 60_000);
  assert.deepEqual(order.products.map((p) => [p.productID, p.price, p.quantity, p.isCommissionable]), [
    ['musk', 120, 2, true],
    ['rose', 200, 1, false],
  ]);
  assert.equal(await cartSize(bob), 0);

  // Confirming again gives the same order and creates nothing.
  assert.equal((await confirm(bob, orderData(id))).payload.orderNumber, 1);

  const month = `${new Date().getMonth()}_${new Date().getFullYear()}`;
  const books = await asAdmin(async ([bobId, pamId, month]) => {
    const f = window.sdk.firestore;
    const db = window.fb.db;
    const read = async (...path) => (await f.getDoc(f.doc(db, ...path))).data();
    const mails = await f.getDocs(f.query(f.collection(db, 'mail'), f.where('orderNumber', '==', 1)));
    const orders = await f.getDocs(f.collection(db, 'orders'));
    return {
      count: (await read('monthlyOrderCount', `${bobId}_${month}`)).totalProductsOrdered,
      due: (await read('perAgentMonthlyDoc', `${pamId}_${bobId}_${month}`)).commissionDue,
      mails: mails.docs.map((d) => [d.data().to, d.data().message.subject]),
      orders: orders.size,
    };
  }, [bob.uid, people.pam.uid, month]);
  assert.deepEqual(books, {
    count: 3,
    due: 36, // 15 % of the two commissionable units at agent price
    mails: [[['bob@example.com'], 'Your Kelvra Perfumes order 1']],
    orders: 1,
  });
});

test('a declined card fails the payment and leaves the cart', async () => {
  const pam = people.pam;
  await fillCart(pam, { musk: 1 });
  const id = (await charge(pam, 210)).payload.result.id;
  assert.equal((await payDirectly(id, '4000000000000002')).status, 200);
  const answer = await confirm(pam, orderData(id));
  assert.equal(answer.paymentSucess, false);
  assert.equal(answer.errorType, 'paymentFailed');
  assert.equal(await cartSize(pam), 1);
});

test('refusals and partial failures answer as the completion screen expects', async () => {
  const { pam, bob, cus } = people;
  // Each case: who pays, the cart, the amount charged, the order data, the expected answer.
  const cases = [
    { name: 'amount below the catalogue total', who: pam, cart: { musk: 1 }, amount: 10, paid: false, errorType: 'paymentFailed', cartLeft: 1 },
    { name: 'courier refuses the credentials', who: pam, cart: { musk: 1 }, amount: 210, point: 'FAIL-AUTH', paid: true, errorType: 'pargoAthenticationError', cartLeft: 0 },
    { name: 'courier refuses the delivery', who: pam, cart: { musk: 1 }, amount: 210, point: 'FAIL-ORDER', paid: true, errorType: 'pargoOrderCreationError', cartLeft: 0 },
    // A customer pays twice the agent price; the order mail to this address fails.
    { name: 'order mail fails', who: cus, cart: { musk: 1 }, amount: 330, paid: true, errorType: 'orderEmailError', cartLeft: 0 },
    { name: 'another account confirms', who: pam, confirmer: bob, cart: { musk: 1 }, amount: 210, paid: false, errorType: 'paymentFailed', cartLeft: 1 },
    { name: 'never paid', who: pam, unpaid: true, cart: { musk: 1 }, amount: 210, paid: false, errorType: 'paymentFailed', cartLeft: 1 },
  ];
  for (const c of cases) {
    await fillCart(c.who, c.cart);
    const id = (await charge(c.who, c.amount)).payload.result.id;
    if (!c.unpaid) assert.equal((await payDirectly(id, '4111111111111111')).status, 200, c.name);
    const answer = await confirm(c.confirmer ?? c.who, orderData(id, c.point));
    assert.equal(answer.paymentSucess, c.paid, c.name);
    assert.equal(answer.errorType, c.errorType, c.name);
    if (c.paid) assert.equal(typeof answer.payload.orderNumber, 'number', c.name);
    assert.equal(await cartSize(c.who), c.cartLeft, c.name);
  }
  // A checkout is paid once.
  const id = (await charge(pam, 210)).payload.result.id;
  assert.deepEqual([(await payDirectly(id, '4111111111111111')).status, (await payDirectly(id, '4111111111111111')).status], [200, 409]);
});

test('a charge needs a positive amount in rand; checkouts stay private', async () => {
  const { pam } = people;
  for (const amount of [0, -5, 'abc', null]) {
    assert.equal('payload' in (await charge(pam, amount)), false, String(amount));
  }
  const wrongCurrency = await pam.page.evaluate(() => window.call('chargeAPI-chargeAPI', { amount: 10, currency: 'USD', paymentType: 'DB' }));
  assert.equal('payload' in wrongCurrency, false);
  const id = (await charge(pam, 10)).payload.result.id;
  const peek = await pam.page.evaluate((id) => {
    const f = window.sdk.firestore;
    return f.getDoc(f.doc(window.fb.db, 'paymentCheckouts', id)).then(() => 'read', (e) => e.code);
  }, id);
  assert.equal(peek, 'permission-denied');
  const signedOut = await env.browser.page(env.backend, 'nobody');
  const refused = await signedOut.evaluate(() => window.call('chargeAPI-chargeAPI', { amount: 10, currency: 'ZAR', paymentType: 'DB' }).then(() => 'ok', (e) => e.code));
  assert.equal(refused, 'functions/unauthenticated');
});
