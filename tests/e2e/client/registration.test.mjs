// Registration through the real client: the three steps, the referrer code, the account and
// agents record the backend makes, and the refusals - then the new person verifies and signs in.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  backendCommand,
  backendDocument,
  fill,
  signIn,
  toastText,
  uidOf,
  useSeededApp,
  verificationLinks,
} from './harness.mjs';

const env = useSeededApp();

async function register(page, { email, type, code }) {
  await page.goto(`${env.origin}/Register`);
  for (const [name, value] of Object.entries({
    firstName: 'Nandi',
    surname: 'Zulu',
    email: ` ${email} `,
    password: 'secret-42 ',
    confirmPassword: 'secret-42 ',
    mobileNo: '0829998888',
  })) {
    await fill(page, name, value);
  }
  await page.locator('.step-1 ion-button[type="submit"]').click();
  for (const [name, value] of Object.entries({
    streetAddress: '5 Oak Lane',
    suburb: 'Parkview',
    city: 'Johannesburg',
    province: 'Gauteng',
    postalCode: '2193',
  })) {
    await fill(page, name, value);
  }
  await page.locator('.step-2 ion-button[type="submit"]').click();
  await page.locator('ion-select.user-type').click();
  await page
    .locator('ion-popover ion-radio', { hasText: type === 'agent' ? 'Agent' : 'Customer' })
    .click();
  if (code !== undefined) await fill(page, 'referrerCode', code);
  await page.locator('ion-button.register-button').click();
  const text = await toastText(page);
  await page.locator('ion-toast').evaluateAll((toasts) => toasts.forEach((t) => t.remove()));
  return text;
}

const accounts = async () => backendCommand(['user', 'list', '--data', env.backend.dataDir]);

test('each step insists on its fields', async () => {
  const page = await env.open('/Register');
  await page.locator('.step-1 ion-button[type="submit"]').click();
  const notes = await page.locator('.step-1 ion-note[color="danger"]').allTextContents();
  assert.deepEqual(notes, [
    '*First Name is required is required',
    '*Surname is required',
    '*Email is required',
    '*Password is required',
    '*Confirmation Password is required',
    '*Mobile Number is required',
  ]);
  await fill(page, 'password', 'a');
  await fill(page, 'confirmPassword', 'b');
  await page.getByText('Passwords do not macth').nth(1).waitFor();
  assert.equal(await page.getByText('Passwords do not macth').count(), 2);
  await page.context().close();
});

test('agents join under a code, customers need none; bad codes and taken addresses are refused', async () => {
  const page = await env.open('/Register');
  const sipho = await uidOf(env, 'sipho@kelvra.local');
  const cases = [
    {
      email: 'nandi@example.com',
      type: 'agent',
      code: ' S1000001 ',
      toast: 'Registered User Successfully! Verification Email Sent',
      parentId: sipho,
      refererCode: 'S1000001',
    },
    {
      email: 'top@example.com',
      type: 'agent',
      code: 'K0000001',
      toast: 'Registered User Successfully! Verification Email Sent',
      parentId: '',
      refererCode: 'K0000001',
    },
    {
      email: 'lost@example.com',
      type: 'agent',
      code: 'Z9999999',
      toast: 'An Agent with that Referrer Code does not exist.',
    },
    {
      email: 'nandi@example.com',
      type: 'agent',
      code: 'S1000001',
      toast: 'Email has already been registered. Please login.',
    },
    {
      email: 'shopper@example.com',
      type: 'customer',
      toast: 'Registered User Successfully! Verification Email Sent',
      parentId: '',
      refererCode: '',
    },
  ];
  for (const c of cases) {
    assert.equal(await register(page, c), c.toast, c.email);
    if (c.parentId === undefined) continue;
    await page.waitForURL((url) => url.pathname === '/Login');
    const record = await backendDocument(env, `agents/${await uidOf(env, c.email)}`);
    assert.equal(record.agentType.stringValue, c.type, c.email);
    assert.equal(record.parentId.stringValue, c.parentId, c.email);
    assert.equal(record.refererCode.stringValue, c.refererCode, c.email);
    assert.match(record.referralCode.stringValue, /^[0-9a-z]{1,10}$/);
    assert.equal(
      JSON.stringify(record).includes('secret-42'),
      false,
      'no password reaches the record',
    );
  }
  assert.equal(
    (await accounts()).includes('lost@example.com'),
    false,
    'an unknown code creates no account',
  );

  // The new agent verifies the address from the mail and signs in with the trimmed password.
  const [link] = verificationLinks(env, 'nandi@example.com');
  assert.equal((await fetch(link)).ok, true);
  await signIn(page, 'nandi@example.com', 'secret-42');
  await page.waitForURL((url) => url.pathname === '/agent-tabs/Home');
});
