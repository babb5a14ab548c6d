// The client in the real window against the seeded local backend: a demo agent signs in, finds
// the agent menu and signs out again through the login screen's reload; another buys through
// the pickup-point map and the card widget, both pages of another origin.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startSeededBackend } from '../client/harness.mjs';
import {
  appRoot,
  newSession,
  startDriver,
  startWindowManager,
  stopWindowManager,
  tempDir,
  waitFor,
  waitForClient,
} from './webdriver.mjs';

let backend, driver, session;

before(async () => {
  await startWindowManager();
  backend = await startSeededBackend();
  driver = await startDriver({ XDG_DATA_HOME: tempDir('data') });
  session = await newSession(driver);
  await waitForClient(session);
});

after(async () => {
  await session?.close();
  await driver?.stop();
  await backend?.stop();
  backend?.remove();
  stopWindowManager();
});

const path = () => session.execute('return location.pathname');

// Types into an input as a person would, so the form sees the input events.
const typeInto = (selector, text) =>
  session.execute(
    `const input = document.querySelector(arguments[0]);
     input.value = arguments[1];
     input.dispatchEvent(new Event('input', { bubbles: true }));
     return true;`,
    selector,
    text,
  );
const type = (name, text) => typeInto(`ion-input[name="${name}"] input`, text);
const click = (selector) =>
  session.execute('document.querySelector(arguments[0]).click(); return true', selector);
const shown = (selector) =>
  session.execute('return !!document.querySelector(arguments[0])', selector);
const goTo = (route) =>
  session.execute(
    "history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate', { state: {} })); return true",
    route,
  );

test('a demo agent signs in, sees the agent menu, and signs out', async () => {
  await session.navigate(`${appRoot}/Login`);
  await waitFor(
    () => session.execute('return !!document.querySelector(\'ion-input[name="email"] input\')'),
    'the login form',
  );
  await type('email', 'sipho@kelvra.local');
  await type('password', 'kelvra-demo');
  await session.execute("document.querySelector('ion-button.login-button').click(); return true");
  await waitFor(async () => (await path()) === '/agent-tabs/Home', 'the agent home', 200);
  const menu = await session.execute(
    "return [...document.querySelectorAll('ion-menu ion-item ion-label')].map((l) => l.textContent)",
  );
  assert.deepEqual(menu, ['My Network', 'Roadmap To Success', 'Shop', 'Profile', 'Orders']);

  await session.execute(
    "history.pushState({}, '', '/agent-tabs/Profile'); dispatchEvent(new PopStateEvent('popstate', { state: {} })); return true",
  );
  await waitFor(
    () => session.execute("return !!document.querySelector('page-profile ion-button.logout')"),
    'the profile',
  );
  await session.execute(
    "window.beforeSignOut = true; document.querySelector('page-profile ion-button.logout').click(); return true",
  );
  // Signing out goes through the login screen, which reloads the client once.
  await waitFor(
    () =>
      session
        .execute(
          "return !window.beforeSignOut && location.pathname.startsWith('/Login') && document.querySelectorAll('ion-menu ion-item').length === 3",
        )
        .catch(() => false),
    'the reloaded, signed-out client',
    200,
  );
});

test('an agent buys through the pickup-point map and the card widget', async () => {
  await waitFor(() => shown('ion-input[name="email"] input'), 'the login form');
  await type('email', 'lerato@kelvra.local');
  await type('password', 'kelvra-demo');
  await click('ion-button.login-button');
  await waitFor(async () => (await path()) === '/agent-tabs/Home', 'the agent home', 200);
  await goTo('/agent-tabs/Shop');
  await waitFor(() => shown('page-shop ion-card.line-zevuziruz ion-button'), 'the shop');
  await click('page-shop ion-card.line-zevuziruz ion-button');
  await waitFor(() => shown('page-products ion-card.product ion-button.add'), 'the products', 200);
  await click('page-products ion-card.product ion-button.add');
  await waitFor(
    () =>
      session.execute(
        "return document.querySelector('page-products .quantity').textContent === '1'",
      ),
    'the unit in the cart',
    200,
  );
  await click('ion-tab-button.cart');
  await waitFor(() => shown('page-cart ion-radio[value="W2P"]'), 'the cart', 200);
  await click('page-cart ion-radio[value="W2P"]');
  await waitFor(() => shown('iframe#iframe'), 'the map');
  // The map is a page of the backend's origin: choose its first point inside the frame.
  const frame = await session.post('/element', { using: 'css selector', value: 'iframe#iframe' });
  await session.post('/frame', { id: frame });
  const point = await waitFor(
    () => session.post('/element', { using: 'css selector', value: 'li' }).catch(() => null),
    'the pickup points',
  );
  await session.post(`/element/${Object.values(point)[0]}/click`);
  await session.post('/frame/parent');
  await waitFor(() => shown('page-cart .chosen-point'), 'the chosen point');

  await click('page-cart ion-button.pay-now');
  await waitFor(
    () => shown('form.paymentWidgets input[name="card.number"]'),
    'the card widget',
    200,
  );
  await typeInto('form.paymentWidgets input[name="card.number"]', '4111 1111 1111 1111');
  await typeInto('form.paymentWidgets input[name="card.expiry"]', '12 / 39');
  await typeInto('form.paymentWidgets input[name="card.holder"]', 'Lerato Nkosi');
  await typeInto('form.paymentWidgets input[name="card.cvv"]', '123');
  await click('form.paymentWidgets button.wpwl-button-pay');
  await waitFor(async () => (await path()) === '/paymentsuccess', 'the payment completion', 200);
  const title = await waitFor(
    () => session.execute("return document.querySelector('ion-alert .alert-title')?.textContent"),
    'the outcome',
    200,
  );
  assert.equal(title, 'Order Successfully Created');
});
