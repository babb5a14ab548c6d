// The real firebase@12.19.0 browser build, in headless Chromium, against a fresh
// kelvra-backend: every call the client relies on, as the SDK itself makes it.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { backendCommand, useBackendAndBrowser } from './harness.mjs';

const env = useBackendAndBrowser();
const password = 'correct horse 1';

// A signed-in page for a new verified account; returns [page, uid].
async function signedIn(email, name = email) {
  const uid = (
    await backendCommand(['user', 'create', '--data', env.backend.dataDir, '--email', email, '--verified'], password)
  ).trim();
  const page = await env.browser.page(env.backend, name);
  await page.evaluate(
    ([email, password]) => window.sdk.auth.signInWithEmailAndPassword(window.fb.auth, email, password),
    [email, password],
  );
  return [page, uid];
}

describe('auth', () => {
  test('sign-up, sign-in and their error codes', async () => {
    const page = await env.browser.page(env.backend, 'auth');
    const codes = await page.evaluate(async (password) => {
      const { auth } = window.sdk;
      const a = window.fb.auth;
      const code = (p) => p.then(() => 'ok', (e) => e.code);
      const created = await auth.createUserWithEmailAndPassword(a, 'new@example.com', password);
      await auth.signOut(a);
      return {
        uid: created.user.uid.length,
        verified: created.user.emailVerified,
        again: await code(auth.createUserWithEmailAndPassword(a, 'NEW@example.com', password)),
        weak: await code(auth.createUserWithEmailAndPassword(a, 'weak@example.com', '123')),
        invalid: await code(auth.createUserWithEmailAndPassword(a, 'not-an-address', password)),
        wrong: await code(auth.signInWithEmailAndPassword(a, 'new@example.com', 'not it')),
        unknown: await code(auth.signInWithEmailAndPassword(a, 'nobody@example.com', password)),
        right: await code(auth.signInWithEmailAndPassword(a, 'new@example.com', password)),
      };
    }, password);
    assert.deepEqual(codes, {
      uid: 28,
      verified: false,
      again: 'auth/email-already-in-use',
      weak: 'auth/weak-password',
      invalid: 'auth/invalid-email',
      wrong: 'auth/wrong-password',
      unknown: 'auth/user-not-found',
      right: 'ok',
    });
  });

  test('the verification mail link verifies the address', async () => {
    const page = await env.browser.page(env.backend, 'verify');
    await page.evaluate(async (password) => {
      const { auth } = window.sdk;
      const created = await auth.createUserWithEmailAndPassword(window.fb.auth, 'verify@example.com', password);
      await auth.sendEmailVerification(created.user);
    }, password);
    const outbox = join(env.backend.dataDir, 'outbox');
    const mail = readdirSync(outbox).map((f) => readFileSync(join(outbox, f), 'utf8')).find((m) => m.includes('verify@example.com'));
    const link = mail.match(/http:\/\/\S+oobCode=\S+/)[0];
    assert.equal((await fetch(link)).status, 200);
    const after = await page.evaluate(async () => {
      const user = window.fb.auth.currentUser;
      await user.reload();
      const token = await user.getIdTokenResult(true);
      return [user.emailVerified, token.claims.email_verified];
    });
    assert.deepEqual(after, [true, true]);
  });

  test('repeated wrong passwords are refused for a while', async () => {
    const page = await env.browser.page(env.backend, 'limit');
    const codes = await page.evaluate(async (password) => {
      const { auth } = window.sdk;
      await auth.createUserWithEmailAndPassword(window.fb.auth, 'limit@example.com', password);
      await auth.signOut(window.fb.auth);
      const codes = [];
      for (let i = 0; i < 7; i++) {
        codes.push(await auth.signInWithEmailAndPassword(window.fb.auth, 'limit@example.com', 'nope').then(() => 'ok', (e) => e.code));
      }
      return codes;
    }, password);
    assert.equal(codes[0], 'auth/wrong-password');
    assert.equal(codes.at(-1), 'auth/too-many-requests');
  });
});

describe('firestore', () => {
  let page, uid, second;
  before(async () => {
    [page, uid] = await signedIn('shopper@example.com', 'shopper');
  });
  // The same account on a second client (another browser page).
  async function secondClient() {
    if (second) return second;
    second = await env.browser.page(env.backend, 'shopper-2');
    await second.evaluate(
      (pw) => window.sdk.auth.signInWithEmailAndPassword(window.fb.auth, 'shopper@example.com', pw),
      password,
    );
    return second;
  }

  test('writes and reads: set, merge, update with transforms, add, delete, batch', async () => {
    const result = await page.evaluate(async (uid) => {
      const f = window.sdk.firestore;
      const db = window.fb.db;
      const cart = f.doc(db, 'shoppingCarts', uid);
      const line = f.doc(db, 'shoppingCarts', uid, 'cartProducts', 'p1');
      await f.setDoc(cart, { cartStatus: 'active', note: 'héllo ✓ 😀', nested: { a: 1 } });
      await f.setDoc(cart, { nested: { b: 2 } }, { merge: true });
      await f.setDoc(line, { quantity: 1, price: 250.5 });
      await f.updateDoc(line, { quantity: f.increment(2), price: f.increment(0.25), at: f.serverTimestamp() });
      const added = await f.addDoc(f.collection(db, 'shoppingCarts', uid, 'cartProducts'), { quantity: 9 });
      const batch = f.writeBatch(db);
      batch.set(f.doc(db, 'shoppingCarts', uid, 'cartProducts', 'p3'), { quantity: 3 });
      batch.update(cart, { cartStatus: 'paymentProcessing' });
      batch.delete(added);
      await batch.commit();
      const missing = await f.updateDoc(f.doc(db, 'shoppingCarts', uid, 'cartProducts', 'nope'), { quantity: 1 }).then(() => 'ok', (e) => e.code);
      const c = (await f.getDoc(cart)).data();
      const l = (await f.getDoc(line)).data();
      return {
        cart: [c.cartStatus, c.note, c.nested],
        line: [l.quantity, l.price, l.at instanceof f.Timestamp],
        added: (await f.getDoc(added)).exists(),
        missing,
        gone: (await f.getDoc(f.doc(db, 'shoppingCarts', uid, 'cartProducts', 'never'))).exists(),
      };
    }, uid);
    assert.deepEqual(result, {
      cart: ['paymentProcessing', 'héllo ✓ 😀', { a: 1, b: 2 }],
      line: [3, 250.75, true],
      added: false,
      missing: 'not-found',
      gone: false,
    });
  });

  test('queries: filters, order, limit, startAt(snapshot), limitToLast, collection groups', async () => {
    const result = await page.evaluate(async (uid) => {
      const f = window.sdk.firestore;
      const db = window.fb.db;
      const lines = f.collection(db, 'shoppingCarts', uid, 'items');
      for (const [id, quantity, name] of [['a', 1, 'Amber'], ['b', 5, 'Bergamot'], ['c', 3, 'Cedar'], ['d', 5, 'Daphne']]) {
        await f.setDoc(f.doc(lines, id), { quantity, name, tags: [name[0]] });
      }
      const ids = (snap) => snap.docs.map((d) => d.id);
      const third = await f.getDoc(f.doc(lines, 'c'));
      return {
        eq: ids(await f.getDocs(f.query(lines, f.where('quantity', '==', 5)))),
        desc: ids(await f.getDocs(f.query(lines, f.orderBy('quantity', 'desc'), f.limit(3)))),
        range: ids(await f.getDocs(f.query(lines, f.where('quantity', '>', 1), f.where('quantity', '<', 5)))),
        within: ids(await f.getDocs(f.query(lines, f.where('name', 'in', ['Amber', 'Daphne'])))),
        contains: ids(await f.getDocs(f.query(lines, f.where('tags', 'array-contains', 'B')))),
        either: ids(await f.getDocs(f.query(lines, f.or(f.where('quantity', '==', 1), f.where('name', '==', 'Daphne'))))),
        page: ids(await f.getDocs(f.query(lines, f.orderBy('name'), f.startAt(third)))),
        after: ids(await f.getDocs(f.query(lines, f.orderBy('name'), f.startAfter(third)))),
        last: ids(await f.getDocs(f.query(lines, f.orderBy('name'), f.limitToLast(2)))),
        group: ids(await f.getDocs(f.query(f.collectionGroup(db, 'items'), f.where('quantity', '==', 5)))),
      };
    }, uid);
    assert.deepEqual(result, {
      eq: ['b', 'd'],
      desc: ['d', 'b', 'c'],
      range: ['c'],
      within: ['a', 'd'],
      contains: ['b'],
      either: ['a', 'd'],
      page: ['c', 'd'],
      after: ['d'],
      last: ['c', 'd'],
      group: ['b', 'd'],
    });
  });

  test('a live listener sees four successive versions written by another client', async () => {
    const other = await secondClient();
    const listening = page.evaluate(async (uid) => {
      const f = window.sdk.firestore;
      const ref = f.doc(window.fb.db, 'shoppingCarts', uid, 'live', 'one');
      const seen = [];
      let unsubscribe;
      await new Promise((resolve) => {
        unsubscribe = f.onSnapshot(ref, (snap) => {
          if (snap.metadata.fromCache || !snap.exists()) return;
          seen.push(snap.data().n);
          if (snap.data().n === 3) resolve();
        });
      });
      unsubscribe();
      return seen;
    }, uid);
    await other.evaluate(async (uid) => {
      const f = window.sdk.firestore;
      const ref = f.doc(window.fb.db, 'shoppingCarts', uid, 'live', 'one');
      for (let n = 0; n <= 3; n++) {
        await f.setDoc(ref, { n });
        await new Promise((r) => setTimeout(r, 100));
      }
    }, uid);
    assert.deepEqual(await listening, [0, 1, 2, 3]);
  });

  test('a change from another client reaches a query listener, and a deletion is not read stale', async () => {
    const other = await secondClient();
    const heard = page.evaluate(async (uid) => {
      const f = window.sdk.firestore;
      const q = f.collection(window.fb.db, 'shoppingCarts', uid, 'shared');
      return new Promise((resolve) => {
        const unsubscribe = f.onSnapshot(q, (snap) => {
          if (snap.size === 1 && !snap.metadata.fromCache) {
            unsubscribe();
            resolve(snap.docs[0].data().from);
          }
        });
      });
    }, uid);
    await other.evaluate((uid) => {
      const f = window.sdk.firestore;
      return f.setDoc(f.doc(window.fb.db, 'shoppingCarts', uid, 'shared', 'x'), { from: 'elsewhere' });
    }, uid);
    assert.equal(await heard, 'elsewhere');

    await other.evaluate((uid) => {
      const f = window.sdk.firestore;
      return f.deleteDoc(f.doc(window.fb.db, 'shoppingCarts', uid, 'shared', 'x'));
    }, uid);
    const again = await page.evaluate(async (uid) => {
      const f = window.sdk.firestore;
      const ref = f.doc(window.fb.db, 'shoppingCarts', uid, 'shared', 'x');
      return [(await f.getDoc(ref)).exists(), (await f.getDocs(f.collection(window.fb.db, 'shoppingCarts', uid, 'shared'))).size];
    }, uid);
    assert.deepEqual(again, [false, 0]);
  });

  test('a transaction is retried after a conflicting write', async () => {
    const result = await page.evaluate(async (uid) => {
      const f = window.sdk.firestore;
      const ref = f.doc(window.fb.db, 'shoppingCarts', uid, 'counters', 'c');
      await f.setDoc(ref, { n: 10 });
      let attempts = 0;
      const value = await f.runTransaction(window.fb.db, async (tx) => {
        attempts++;
        const n = (await tx.get(ref)).data().n;
        // Someone else writes between this attempt's read and its commit.
        if (attempts === 1) await f.setDoc(ref, { n: 100 });
        tx.update(ref, { n: n + 1 });
        return n + 1;
      });
      return [attempts, value, (await f.getDoc(ref)).data().n];
    }, uid);
    assert.deepEqual(result, [2, 101, 101]);
  });
});

describe('access policy through the SDK', () => {
  test('an agent reads its record, may change only its target, and nothing of others', async () => {
    const [page, uid] = await signedIn('agent@example.com', 'agent');
    await backendCommand(['user', 'admin', '--data', env.backend.dataDir, '--email', 'agent@example.com', '--off']);
    const result = await page.evaluate(async (uid) => {
      const f = window.sdk.firestore;
      const db = window.fb.db;
      const me = f.doc(db, 'agents', uid);
      const code = (p) => p.then(() => 'ok', (e) => e.code);
      const record = (await f.getDoc(me)).data();
      return {
        read: record.isAdmin,
        target: await code(f.setDoc(me, { ...record, target: 'desktop' }, { merge: true })),
        admin: await code(f.setDoc(me, { isAdmin: true }, { merge: true })),
        others: await code(f.getDoc(f.doc(db, 'agents', 'someone-else'))),
        orders: await code(f.getDocs(f.collection(db, 'mail'))),
        cart: await code(f.setDoc(f.doc(db, 'shoppingCarts', 'someone-else'), { x: 1 })),
      };
    }, uid);
    assert.deepEqual(result, {
      read: false,
      target: 'ok',
      admin: 'permission-denied',
      others: 'permission-denied',
      orders: 'permission-denied',
      cart: 'permission-denied',
    });
  });
});

describe('functions and storage', () => {
  test('callables carry data and the caller; unknown names are not found', async () => {
    const [page, uid] = await signedIn('caller@example.com', 'caller');
    const result = await page.evaluate(async () => {
      const fns = window.sdk.functions;
      const echo = await fns.httpsCallable(window.fb.fn, 'echo')({ a: [1, 'two'] });
      const missing = await fns.httpsCallable(window.fb.fn, 'noSuchFunction')({}).then(() => 'ok', (e) => e.code);
      return [echo.data, missing];
    });
    assert.deepEqual(result, [{ data: { a: [1, 'two'] }, uid }, 'functions/not-found']);
  });

  test('an administrator uploads an image, lists the folder and downloads by its URL', async () => {
    const [page] = await signedIn('admin@example.com', 'admin');
    await backendCommand(['user', 'admin', '--data', env.backend.dataDir, '--email', 'admin@example.com']);
    const result = await page.evaluate(async () => {
      const s = window.sdk.storage;
      const ref = s.ref(window.fb.st, 'images/Kelvra for her.png');
      await s.uploadBytes(ref, new Uint8Array([137, 80, 78, 71]), { contentType: 'image/png' });
      const listed = await s.listAll(s.ref(window.fb.st, 'images'));
      const url = await s.getDownloadURL(ref);
      const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
      const outside = await s.uploadBytes(s.ref(window.fb.st, 'other/x.txt'), new Uint8Array([1])).then(() => 'ok', (e) => e.code);
      return [listed.items.map((i) => i.fullPath), [...bytes], outside];
    });
    assert.deepEqual(result, [['images/Kelvra for her.png'], [137, 80, 78, 71], 'storage/unauthorized']);
  });
});
