// The demo world: seeded into a new data directory, then read through the real SDK as the
// client's screens will read it.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { backendCommand, freePort, openBrowser, startBackend } from './harness.mjs';

let backend;
let browser;
let printed;

before(async () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'kelvra-seed-'));
  const port = await freePort();
  printed = await backendCommand(['seed', '--demo', '--data', dataDir, '--port', String(port)]);
  backend = await startBackend({ dataDir, port });
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  await backend?.stop();
  backend?.remove();
});

async function signIn(email) {
  const page = await browser.page(backend, email);
  await page.evaluate((email) => window.sdk.auth.signInWithEmailAndPassword(window.fb.auth, email, 'kelvra-demo'), email);
  return page;
}

test('the demo world holds a catalogue, a network, orders, commissions and mails', async () => {
  for (const email of ['admin@kelvra.local', 'johan@kelvra.local', 'customer@kelvra.local']) {
    assert.match(printed, new RegExp(email.replace('.', '\\.')));
  }
  const admin = await signIn('admin@kelvra.local');
  const world = await admin.evaluate(async () => {
    const f = window.sdk.firestore;
    const db = window.fb.db;
    const all = async (q) => (await f.getDocs(q)).docs.map((d) => ({ id: d.id, ...d.data() }));
    const now = new Date();
    const last = new Date(now.getFullYear(), now.getMonth() - 1, 1);
    const products = await all(f.query(f.collection(db, 'allProducts'), f.where('isActive', '==', true), f.orderBy('brandName')));
    const picture = await fetch(products[0].imageSrc);
    const commissions = async (d) =>
      all(f.query(f.collection(db, 'monthlyCommission'), f.where('month', '==', d.getMonth()), f.where('year', '==', d.getFullYear())));
    const me = (await f.getDoc(f.doc(db, 'agents', window.fb.auth.currentUser.uid))).data();
    const mails = await all(f.collection(db, 'mail'));
    return {
      products: products.length,
      lines: new Set(products.map((p) => p.productType)).size,
      brands: new Set(products.map((p) => p.brandName)).size,
      prices: [...new Set(products.map((p) => p.price))],
      picture: [picture.status, picture.headers.get('content-type')],
      her: (await all(f.query(f.collectionGroup(db, 'herProducts'), f.orderBy('productName')))).length,
      him: (await all(f.query(f.collectionGroup(db, 'himProducts'), f.orderBy('productName')))).length,
      saleCounter: (await f.getDoc(f.doc(db, 'saleNumbers', 'current'))).data()?.saleNumber,
      me: [me.isAdmin, me.agentType, me.level1, me.level2, me.level3, me.level4],
      orders: (await all(f.query(f.collection(db, 'orders'), f.orderBy('orderDate', 'desc')))).length,
      thisMonth: (await commissions(now)).length,
      lastMonth: (await commissions(last)).length,
      years: (await all(f.collection(db, 'commissionYear'))).length,
      mailsDelivered: mails.filter((m) => m.orderNumber && m.delivery?.state === 'SUCCESS').length,
    };
  });
  assert.deepEqual(world, {
    products: 16,
    lines: 2,
    brands: 6,
    prices: [120],
    picture: [200, 'image/svg+xml'],
    her: 8,
    him: 8,
    saleCounter: 1,
    me: [true, 'agent', 1, 2, 1, 1],
    orders: 16,
    thisMonth: 4,
    lastMonth: 4,
    years: world.years, // one or two, depending on whether last month was in another year
    mailsDelivered: 3,
  });
  assert.ok(world.years >= 1);

  // The customer signs in and sees only their own orders.
  const customer = await signIn('customer@kelvra.local');
  const own = await customer.evaluate(async () => {
    const f = window.sdk.firestore;
    const uid = window.fb.auth.currentUser.uid;
    return (await f.getDocs(f.query(f.collection(window.fb.db, 'orders'), f.where('userID', '==', uid)))).size;
  });
  assert.equal(own, 2);

  await assert.rejects(backendCommand(['seed', '--demo', '--data', backend.dataDir]), /already has agents/);
});
