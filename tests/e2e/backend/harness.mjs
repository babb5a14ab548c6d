// Runs a fresh kelvra-backend and a page with the real Firebase SDK in headless Chromium.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { after, before } from 'node:test';

import { build } from 'esbuild';
import { chromium } from 'playwright-core';

export const repoRoot = resolve(import.meta.dirname, '../../..');
export const backendBinary = join(repoRoot, 'build/bin/kelvra-backend');
export const projectId = 'kelvra-perfumes';
export const apiKey = 'test-api-key';

export function freePort() {
  return new Promise((done, fail) => {
    const server = createNetServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
    server.on('error', fail);
  });
}

// A backend on a fresh data folder (or the given one). `stop` sends SIGTERM and waits.
export async function startBackend({ dataDir, port } = {}) {
  dataDir ??= mkdtempSync(join(tmpdir(), 'kelvra-backend-'));
  port ??= await freePort();
  const proc = spawn(backendBinary, ['serve', '--data', dataDir, '--port', String(port)], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  proc.stderr.on('data', (chunk) => (log += chunk));
  const exited = new Promise((done) => proc.on('exit', (code, signal) => done({ code, signal })));
  const url = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      await fetch(`${url}/no-such-endpoint`);
      break;
    } catch {
      if (i > 200 || proc.exitCode !== null) throw new Error(`backend did not start:\n${log}`);
      await sleep(25);
    }
  }
  return {
    url,
    port,
    dataDir,
    proc,
    log: () => log,
    exited,
    async stop(signal = 'SIGTERM') {
      proc.kill(signal);
      return exited;
    },
    remove() {
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

// Runs an operator sub-command against a data folder.
export function backendCommand(args, input = '') {
  return new Promise((done, fail) => {
    const proc = spawn(backendBinary, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    proc.stdout.on('data', (c) => (out += c));
    proc.stderr.on('data', (c) => (err += c));
    proc.on('close', (code) => (code === 0 ? done(out) : fail(new Error(`${args.join(' ')}: ${err}`))));
    // A command that needs no input may exit before reading it.
    proc.stdin.on('error', () => {});
    proc.stdin.end(input);
  });
}

let bundle;
async function sdkBundle() {
  bundle ??= (
    await build({
      entryPoints: [join(import.meta.dirname, 'sdk-entry.js')],
      bundle: true,
      format: 'esm',
      write: false,
      logLevel: 'error',
    })
  ).outputFiles[0].text;
  return bundle;
}

// Connects the SDK of a page of the test site (after any navigation) to `backend` as the app
// `name`: window.fb holds its services. The same name finds the same signed-in user again.
export async function connect(page, backend, name) {
  await page.waitForFunction(() => window.sdk);
  await page.evaluate(
    ({ port, projectId, apiKey, name }) => {
      const { app, auth, firestore, functions, storage } = window.sdk;
      const a = app.initializeApp(
        {
          apiKey,
          projectId,
          appId: '1:0:web:0',
          authDomain: `${projectId}.firebaseapp.com`,
          storageBucket: `${projectId}.appspot.com`,
        },
        name,
      );
      const au = auth.getAuth(a);
      auth.connectAuthEmulator(au, `http://127.0.0.1:${port}`, { disableWarnings: true });
      const db = firestore.getFirestore(a);
      firestore.connectFirestoreEmulator(db, '127.0.0.1', port);
      const fn = functions.getFunctions(a);
      functions.connectFunctionsEmulator(fn, '127.0.0.1', port);
      const st = storage.getStorage(a);
      storage.connectStorageEmulator(st, '127.0.0.1', port);
      window.fb = { app: a, auth: au, db, fn, st };
      window.call = (name, data) => functions.httpsCallable(fn, name)(data).then((r) => r.data);
    },
    { port: backend.port, projectId, apiKey, name },
  );
}

// A loopback page (an allowed origin) that loads the SDK, and a browser showing it.
export async function openBrowser() {
  const code = await sdkBundle();
  const site = createServer((req, res) => {
    if (req.url === '/sdk.js') {
      res.setHeader('content-type', 'text/javascript');
      return res.end(code);
    }
    res.setHeader('content-type', 'text/html');
    res.end('<!doctype html><script type="module" src="/sdk.js"></script>');
  });
  await new Promise((done) => site.listen(0, '127.0.0.1', done));
  const origin = `http://127.0.0.1:${site.address().port}`;
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    origin,
    browser,
    // A new page with the SDK loaded and connected to `backend` as a fresh app named `name`.
    async page(backend, name = 'test') {
      const page = await browser.newPage();
      page.on('pageerror', (e) => console.error('page error:', e.message));
      await page.goto(origin);
      await connect(page, backend, name);
      return page;
    },
    async close() {
      await browser.close();
      site.close();
    },
  };
}

// A fresh backend and a browser for the whole test file: `env.backend`, `env.browser` are set
// before the first test - then `setup(env)` runs, when given - and torn down after the last.
export function useBackendAndBrowser(setup = async () => {}) {
  const env = {};
  before(async () => {
    env.backend = await startBackend();
    env.browser = await openBrowser();
    await setup(env);
  });
  after(async () => {
    await env.browser?.close();
    await env.backend?.stop();
    env.backend?.remove();
  });
  return env;
}
