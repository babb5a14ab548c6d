// The built client (dist/client) in headless Chromium against a freshly seeded kelvra-backend.
// The local build talks to the backend at 127.0.0.1:8787, so the backend must get that port.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { after, before } from 'node:test';

import { chromium } from 'playwright-core';

import { backendCommand, repoRoot, startBackend } from '../backend/harness.mjs';

export { backendCommand };
export const clientDir = join(repoRoot, 'dist/client');
export const backendPort = 8787;
export const demoPassword = 'kelvra-demo';

const types = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.json': 'application/json',
  '.ico': 'image/x-icon',
};

// Serves dist/client; any path that is not a file gets the start document, as the shell does.
export function serveClient() {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    let file = join(clientDir, path);
    if (!file.startsWith(clientDir) || !existsSync(file) || !extname(file))
      file = join(clientDir, 'index.html');
    res.setHeader('content-type', types[extname(file)] ?? 'application/octet-stream');
    res.end(readFileSync(file));
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

/** kelvra-backend on port 8787 over a new data directory holding the demo world. */
export async function startSeededBackend() {
  const probe = await fetch(`http://127.0.0.1:${backendPort}/`).then(
    () => true,
    () => false,
  );
  if (probe)
    throw new Error(`port ${backendPort} is in use: stop the running backend (make run) first`);
  const dataDir = mkdtempSync(join(tmpdir(), 'kelvra-client-'));
  await backendCommand(['seed', '--demo', '--data', dataDir, '--port', String(backendPort)]);
  return startBackend({ dataDir, port: backendPort });
}

/**
 * A seeded backend on port 8787, the client served on another port, and Chromium, for the
 * whole test file. `env.open(path)` opens a new page (its own profile) at a path of the client.
 */
export function useSeededApp() {
  const env = {};
  before(async () => {
    env.backend = await startSeededBackend();
    env.site = await serveClient();
    env.origin = `http://127.0.0.1:${env.site.address().port}`;
    env.browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
    });
    env.open = async (path = '/', viewport = { width: 450, height: 900 }) => {
      const context = await env.browser.newContext({ viewport });
      const page = await context.newPage();
      page.on('pageerror', (e) => console.error('page error:', e.message));
      await page.goto(env.origin + path);
      return page;
    };
  });
  after(async () => {
    await env.browser?.close();
    env.site?.close();
    await env.backend?.stop();
    env.backend?.remove();
  });
  return env;
}

/** Types into an Ionic input found by its name. */
export async function fill(page, name, value) {
  await page.locator(`ion-input[name="${name}"] input`).fill(value);
}

/** Signs in through the login screen. */
export async function signIn(page, email, password = demoPassword) {
  if (!new URL(page.url()).pathname.startsWith('/Login'))
    await page.goto(new URL('/Login', page.url()).href);
  await fill(page, 'email', email);
  await fill(page, 'password', password);
  await page.locator('ion-button.login-button').click();
}

/** The text of the toast on screen (waits for one). */
export async function toastText(page) {
  const toast = page.locator('ion-toast').last();
  await toast.waitFor();
  return (
    await toast.evaluate((t) => t.shadowRoot.querySelector('.toast-message')?.textContent ?? '')
  ).trim();
}

/** A value of the client's local store (IndexedDB "kelvra"), parsed; null when absent. */
export function stored(page, key) {
  return page.evaluate(
    (key) =>
      new Promise((done, fail) => {
        const open = indexedDB.open('kelvra');
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const db = open.result;
          if (!db.objectStoreNames.contains('keyvalue')) return done(null);
          const get = db.transaction('keyvalue').objectStore('keyvalue').get(key);
          get.onsuccess = () => done(get.result == null ? null : JSON.parse(get.result));
          get.onerror = () => fail(get.error);
        };
      }),
    key,
  );
}

/** Every key of the client's local store. */
export function storedKeys(page) {
  return page.evaluate(
    () =>
      new Promise((done) => {
        const open = indexedDB.open('kelvra');
        open.onsuccess = () => {
          const db = open.result;
          if (!db.objectStoreNames.contains('keyvalue')) return done([]);
          const keys = db.transaction('keyvalue').objectStore('keyvalue').getAllKeys();
          keys.onsuccess = () => done(keys.result);
        };
      }),
  );
}

/** The verification links mailed to `email`, oldest first. */
export function verificationLinks(env, email) {
  const outbox = join(env.backend.dataDir, 'outbox');
  return readdirSync(outbox)
    .filter((f) => f.endsWith('-verify.eml'))
    .sort()
    .map((f) => readFileSync(join(outbox, f), 'utf8'))
    .filter((mail) => mail.includes(`To: ${email}\r\n`))
    .map((mail) => mail.match(/http:\/\/\S+verifyEmail\S+/)[0]);
}

/** A stored document of the backend, read from its database as plain JSON (or null). */
export async function backendDocument(env, path) {
  const out = await runSqlite(
    env,
    `select fields from documents where path = '${path.replace(/'/g, "''")}'`,
  );
  return out.trim() ? JSON.parse(out) : null;
}

/** Paths of stored documents matching a SQL condition on `fields` (JSON) and `collection_id`. */
export function backendPaths(env, where) {
  return runSqlite(env, `select path from documents where ${where} order by path`)
    .split('\n')
    .filter(Boolean);
}

function runSqlite(env, sql) {
  return execFileSync('sqlite3', [join(env.backend.dataDir, 'kelvra.db'), sql], {
    encoding: 'utf8',
  });
}

/** The demo account's uid. */
export async function uidOf(env, email) {
  const list = await backendCommand(['user', 'list', '--data', env.backend.dataDir]);
  return list
    .split('\n')
    .find((l) => l.split('\t')[1] === email)
    ?.split('\t')[0];
}
