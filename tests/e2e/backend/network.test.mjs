// registerUser and convertToAgent-convertToAgent through the real SDK: records, network links,
// downline counts and refusals.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { useBackendAndBrowser } from './harness.mjs';

const rootCode = 'K0000001';
const env = useBackendAndBrowser();
const people = {}; // name -> { page, uid }

// A new account whose page has called registerUser with `record` (uid filled in).
async function register(name, record) {
  const page = await env.browser.page(env.backend, name);
  const answer = await page.evaluate(async ([name, record]) => {
    const { auth, functions } = window.sdk;
    const { user } = await auth.createUserWithEmailAndPassword(window.fb.auth, `${name}@example.com`, 'secret-1');
    const call = functions.httpsCallable(window.fb.fn, 'registerUser');
    const payload = { uid: user.uid, firstName: name, surname: 'Test', email: `${name}@example.com`, mobileNo: '0820000000', suburb: 'S', city: 'C', postalCode: '0001', streetAddress: '1 Main', province: 'P', isAdmin: false, password: 'ignored', ...record };
    return call(payload).then((r) => ({ uid: user.uid, data: r.data }), (e) => ({ uid: user.uid, code: e.code }));
  }, [name, record]);
  people[name] = { page, ...answer };
  return people[name];
}

const read = (page, uid) =>
  page.evaluate(async (uid) => {
    const f = window.sdk.firestore;
    return (await f.getDoc(f.doc(window.fb.db, 'agents', uid))).data();
  }, uid);

test('agents join under their referrer, four levels of counts move, refusals are clear', async () => {
  const a = await register('ann', { agentType: 'agent', refererCode: rootCode, referralCode: 'A0000001' });
  const b = await register('ben', { agentType: 'agent', refererCode: 'A0000001', referralCode: 'B0000001' });
  const c = await register('cat', { agentType: 'agent', refererCode: 'B0000001', referralCode: 'C0000001' });
  const d = await register('dan', { agentType: 'agent', refererCode: 'C0000001', referralCode: 'D0000001' });
  const e = await register('eve', { agentType: 'agent', refererCode: 'D0000001', referralCode: 'E0000001' });
  for (const r of [a, b, c, d, e]) assert.deepEqual(r.data, { uid: r.uid, created: true });

  const eve = await read(a.page, e.uid); // ann reads her whole downline
  assert.deepEqual(
    [eve.parentId, eve.grandparentId, eve.great_grandparentId, eve.great_great_grandparentId],
    [d.uid, c.uid, b.uid, a.uid],
  );
  assert.equal(eve.agentName, 'eve');
  assert.equal(eve.target, 'NULL');
  assert.equal(eve.isAdmin, false);
  assert.equal('password' in eve, false);
  assert.equal(Object.keys(eve).length, 33);
  const ann = await read(a.page, a.uid);
  assert.deepEqual([ann.parentId, ann.level1, ann.level2, ann.level3, ann.level4], ['', 1, 1, 1, 1]);
  const ben = await read(b.page, b.uid);
  assert.deepEqual([ben.level1, ben.level2, ben.level3, ben.level4], [1, 1, 1, 0]);

  const unknown = await register('fay', { agentType: 'agent', refererCode: 'Z9999999', referralCode: 'F0000001' });
  assert.equal(unknown.code, 'functions/not-found');
  const again = await a.page.evaluate((uid) =>
    window.sdk.functions.httpsCallable(window.fb.fn, 'registerUser')({ uid, agentType: 'agent', refererCode: 'B0000001' }).then((r) => r.data), a.uid);
  assert.deepEqual(again, { uid: a.uid, created: false });
  const impostor = await a.page.evaluate((uid) =>
    window.sdk.functions.httpsCallable(window.fb.fn, 'registerUser')({ uid, agentType: 'customer' }).then(() => 'ok', (e) => e.code), b.uid);
  assert.equal(impostor, 'functions/permission-denied');
});

test('a customer converts to an agent under a code; bad codes answer their error codes', async () => {
  const customer = await register('cus', { agentType: 'customer', referralCode: 'U0000001' });
  const convert = (agent, rootCode = null) =>
    customer.page.evaluate(([agent, rootCode]) =>
      window.sdk.functions.httpsCallable(window.fb.fn, 'convertToAgent-convertToAgent')({ agent, rootCode }).then((r) => r.data), [agent, rootCode]);
  const record = await read(customer.page, customer.uid);

  const refusals = [
    [null, 'InvalidAgent'],
    [{ ...record, refererCode: '' }, 'invalidReferralCode'],
    [{ ...record, refererCode: 'Z9999999' }, 'referralCodeDoesNotExist'],
  ];
  for (const [agent, errorCode] of refusals) {
    const answer = await convert(agent);
    assert.equal(answer.conversionSuccess, false);
    assert.equal(answer.errorCode, errorCode);
  }

  const answer = await convert({ ...record, refererCode: 'B0000001' });
  assert.equal(answer.conversionSuccess, true);
  assert.equal(answer.error, null);
  assert.equal(answer.convertedAgent.agentType, 'agent');
  assert.equal(answer.convertedAgent.refererCode, 'B0000001');
  assert.equal(typeof answer.convertedAgent.updated.seconds, 'number');
  const stored = await read(customer.page, customer.uid);
  assert.equal(stored.agentType, 'agent');
  const ben = await read(people.ben.page, people.ben.uid);
  assert.equal(ben.level1, 2); // the converted customer joined under ben
  assert.equal((await read(people.ann.page, people.ann.uid)).level2, 2);
  assert.equal(stored.grandparentId, answer.convertedAgent.grandparentId);

  // Converting again: no longer a customer.
  assert.equal((await convert({ ...record, refererCode: rootCode }, rootCode)).errorCode, 'InvalidAgent');
});
