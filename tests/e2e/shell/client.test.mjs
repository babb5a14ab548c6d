// The client in the real window against the seeded local backend: a demo agent signs in, finds
// the agent menu, and signs out again through the login screen's reload.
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

// Types into an Ionic input as a person would, so the form sees the input events.
const type = (name, text) =>
  session.execute(
    `const input = document.querySelector('ion-input[name="' + arguments[0] + '"] input');
     input.value = arguments[1];
     input.dispatchEvent(new Event('input', { bubbles: true }));
     return true;`,
    name,
    text,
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
    "document.querySelector('page-profile ion-button.logout').click(); return true",
  );
  await waitFor(async () => (await path()).startsWith('/Login'), 'the login screen', 200);
  await waitForClient(session);
  await waitFor(
    () => session.execute("return document.querySelectorAll('ion-menu ion-item').length === 3"),
    'the signed-out menu',
  );
});
