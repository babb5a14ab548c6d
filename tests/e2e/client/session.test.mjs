// The signed-in session in the real client: the side menu of each kind of person, the route
// guard, the single-device check, the theme, conversion to an agent, and signing out.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  backendDocument,
  fill,
  signIn,
  stored,
  storedKeys,
  uidOf,
  useSeededApp,
} from './harness.mjs';

const env = useSeededApp();

const menuTitles = (page) => page.locator('ion-menu ion-item ion-label').allTextContents();

// Opens a route inside the running client, as a link would (no reload).
const navigate = (page, path) =>
  page.evaluate((path) => {
    history.pushState({}, '', path);
    dispatchEvent(new PopStateEvent('popstate', { state: {} }));
  }, path);

async function signedIn(email, landing) {
  const page = await env.open('/Login');
  await signIn(page, email);
  await page.waitForURL((url) => url.pathname === landing);
  return page;
}

test('the side menu shows the entries of each kind of person', async () => {
  const page = await env.open('/Login');
  await page.waitForFunction(() => document.querySelectorAll('ion-menu ion-item').length === 3);
  assert.deepEqual(await menuTitles(page), ['Roadmap To Success', 'How To', 'Login']);
  assert.equal(await page.locator('ion-menu .version').textContent(), 'App Version: 1.0.6');

  const agent = ['My Network', 'Roadmap To Success', 'Shop', 'Profile', 'Orders'];
  const cases = [
    ['sipho@kelvra.local', '/agent-tabs/Home', agent, 'Hi Sipho', 'Referral Code: S1000001'],
    [
      'admin@kelvra.local',
      '/agent-tabs/Home',
      [...agent, 'Admin'],
      'Hi Thandi',
      'Referral Code: A1000001',
    ],
    [
      'customer@kelvra.local',
      '/Shop',
      ['Shop', 'Calculator', 'Orders', 'Profile'],
      'Hi Ayesha',
      null,
    ],
  ];
  for (const [email, landing, titles, greeting, referral] of cases) {
    const p = await signedIn(email, landing);
    assert.deepEqual(await menuTitles(p), titles, email);
    assert.equal((await p.locator('ion-menu .greeting').textContent()).trim(), greeting);
    const line = p.locator('ion-menu .referral');
    assert.equal(referral ? (await line.textContent()).trim() : await line.count(), referral ?? 0);
    await p.context().close();
  }
});

test('the guard sends the signed-out to the login screen and keeps others out of Admin', async () => {
  const page = await env.open('/Profile');
  await page.waitForURL((url) => url.pathname === '/Login');

  const agent = await signedIn('sipho@kelvra.local', '/agent-tabs/Home');
  for (const path of ['/Admin', '/agent-tabs/Admin', '/edit-product-quantity']) {
    await navigate(agent, path);
    await agent.waitForTimeout(300);
    assert.equal(new URL(agent.url()).pathname, '/agent-tabs/Home', path);
  }
  await navigate(agent, '/agent-tabs/Profile');
  await agent.waitForURL((url) => url.pathname === '/agent-tabs/Profile');

  const admin = await signedIn('admin@kelvra.local', '/agent-tabs/Home');
  await navigate(admin, '/agent-tabs/Admin');
  await admin.waitForURL((url) => url.pathname === '/agent-tabs/Admin');
});

test('an account last signed in from another kind of platform is signed out here', async () => {
  const page = await signedIn('lerato@kelvra.local', '/agent-tabs/Home');
  await page.evaluate(
    () =>
      new Promise((done) => {
        const open = indexedDB.open('kelvra');
        open.onsuccess = () => {
          const store = open.result.transaction('keyvalue', 'readwrite').objectStore('keyvalue');
          const get = store.get('userDetails');
          get.onsuccess = () => {
            const user = JSON.parse(get.result);
            store.put(JSON.stringify({ ...user, target: 'web' }), 'userDetails').onsuccess = done;
          };
        };
      }),
  );
  await page.reload();
  await page.evaluate(() => (window.beforeSignOut = true));
  // Signing out reloads the client once more, through the login screen.
  await page.waitForFunction(
    () => !window.beforeSignOut && document.querySelectorAll('ion-menu ion-item').length === 3,
  );
  assert.equal(new URL(page.url()).pathname, '/Login/true');
  assert.deepEqual(await menuTitles(page), ['Roadmap To Success', 'How To', 'Login']);
  assert.deepEqual(await storedKeys(page), []);
});

test('a chosen theme lasts until sign-out, which empties the store', async () => {
  const page = await signedIn('nomsa@kelvra.local', '/agent-tabs/Home');
  await navigate(page, '/agent-tabs/Profile');
  const radios = page.locator('page-profile ion-radio-group');
  await page.locator('page-profile ion-accordion').click();
  assert.equal(await radios.evaluate((g) => g.value), 'light', 'nothing stored reads as light');
  await page.locator('page-profile ion-radio', { hasText: /^Dark$/ }).click();
  const background = () =>
    page.evaluate(() => document.documentElement.style.getPropertyValue('--background-default'));
  await page.waitForFunction(
    () => document.documentElement.style.getPropertyValue('--background-default') === '#000000',
  );
  assert.equal((await stored(page, 'theme')).name, 'dark');
  await page.reload();
  await page.waitForFunction(
    () => document.documentElement.style.getPropertyValue('--foreground-dark') === '#000000',
  );
  assert.equal(await background(), '#000000');

  await navigate(page, '/agent-tabs/Profile');
  await page.evaluate(() => (window.beforeSignOut = true));
  await page.locator('page-profile ion-button.logout').click();
  await page.waitForFunction(
    () => !window.beforeSignOut && document.querySelectorAll('ion-menu ion-item').length === 3,
  );
  assert.equal(new URL(page.url()).pathname, '/Login/true');
  assert.deepEqual(await storedKeys(page), []);
  // The reload through the login screen leaves the default theme on screen.
  assert.equal(
    await page.evaluate(() => document.documentElement.style.getPropertyValue('--foreground-dark')),
    '',
  );
});

test('a customer converts to an agent; a wrong code is explained', async () => {
  const page = await signedIn('customer@kelvra.local', '/Shop');
  await navigate(page, '/Profile');
  const convert = async (code) => {
    await page.locator('page-profile ion-button.convert').click();
    await fill(page, 'referrerCode', code);
    await page.locator('page-customer-conversion ion-button.submit').click();
  };
  await convert('Z9999999');
  const alert = page.locator('ion-alert');
  await alert.waitFor();
  assert.equal(
    (await alert.locator('.alert-message').textContent()).trim(),
    'The referral code you entered does not exist',
  );
  await alert.locator('button', { hasText: 'OK' }).click();

  await page.evaluate(() => (window.beforeReload = true));
  await convert('S1000001');
  // The dashboard reloads the client once, which then starts as the agent.
  await page.waitForFunction(
    () =>
      !window.beforeReload &&
      location.pathname === '/agent-tabs/Home' &&
      document.querySelector('ion-menu ion-item ion-label')?.textContent === 'My Network',
  );
  assert.equal((await stored(page, 'userDetails')).agentType, 'agent');
  const record = await backendDocument(env, `agents/${await uidOf(env, 'customer@kelvra.local')}`);
  assert.equal(record.agentType.stringValue, 'agent');
  assert.equal(record.parentId.stringValue, await uidOf(env, 'sipho@kelvra.local'));
});
