// Signing in through the real client: where each kind of person lands, what is kept on the
// device and in the backend, and every refusal.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  backendCommand,
  backendDocument,
  signIn,
  stored,
  toastText,
  uidOf,
  useSeededApp,
  verificationLinks,
} from './harness.mjs';

const env = useSeededApp();

test('a verified person lands on their first screen, marked with this platform', async () => {
  const cases = [
    { email: 'sipho@kelvra.local', typed: 'sipho@kelvra.local', path: '/agent-tabs/Home' },
    { email: 'customer@kelvra.local', typed: 'Customer@Kelvra.local', path: '/Shop' },
  ];
  for (const c of cases) {
    const page = await env.open('/Login');
    await signIn(page, c.typed);
    await page.waitForURL((url) => url.pathname === c.path);
    const user = await stored(page, 'userDetails');
    assert.equal(user.target, 'desktop', c.email);
    assert.equal(user.agentEmail, c.typed, 'the address as typed is kept on the device');
    assert.equal(
      typeof user.created.seconds,
      'number',
      'backend times are kept as {seconds, nanoseconds}',
    );
    const record = await backendDocument(env, `agents/${await uidOf(env, c.email)}`);
    assert.equal(record.target.stringValue, 'desktop');
    assert.equal(record.agentEmail.stringValue, c.email, 'the backend keeps its own address');
    await page.context().close();
  }
});

test('an unverified address is refused and sent a new verification mail', async () => {
  const email = 'new.person@example.com';
  await backendCommand(
    ['user', 'create', '--data', env.backend.dataDir, '--email', email],
    'secret-99\n',
  );
  const page = await env.open('/Login');
  for (let attempt = 1; attempt <= 2; attempt++) {
    await signIn(page, email, 'secret-99');
    assert.equal(
      await toastText(page),
      'Please verfiy your email before you can login. A verification email has been resent to your email.',
    );
    await page.waitForFunction(() => !document.querySelector('ion-loading'));
    await page.locator('ion-toast').evaluateAll((toasts) => toasts.forEach((t) => t.remove()));
  }
  for (let i = 0; i < 50 && verificationLinks(env, email).length < 2; i++)
    await new Promise((r) => setTimeout(r, 100));
  assert.equal(verificationLinks(env, email).length, 2);
  assert.equal(new URL(page.url()).pathname, '/Login');
  assert.equal(await stored(page, 'userDetails'), null);
});

test('wrong passwords are refused, then the address is rate-limited', async () => {
  const page = await env.open('/Login');
  const seen = [];
  for (let attempt = 1; attempt <= 6; attempt++) {
    await signIn(page, 'pieter@kelvra.local', 'not-the-password');
    seen.push(await toastText(page));
    await page.locator('ion-toast').evaluateAll((toasts) => toasts.forEach((t) => t.remove()));
  }
  assert.deepEqual(
    seen.slice(0, 5),
    Array(5).fill('Email or password is incorrect. Please try again'),
  );
  assert.equal(seen[5], 'You have made too many login requests, please try again later');
});
