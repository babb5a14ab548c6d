// A small W3C WebDriver client for WebKitWebDriver, and the helpers the window tests share.
// Runs under an X display (xvfb-run) with openbox as the window manager.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const repoRoot = resolve(import.meta.dirname, '../../..');
export const automationBinary = join(repoRoot, 'build/bin/kelvra-perfumes-automation');
export const appRoot = 'kelvra://localhost';

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
    server.on('error', fail);
  });
}

export function tempDir(name) {
  return mkdtempSync(join(tmpdir(), `kelvra-${name}-`));
}

// Starts openbox once per test file; decorations, placement and the refusal of resizes of
// a fixed-size window are the window manager's.
let windowManager;
export async function startWindowManager() {
  if (windowManager) return;
  windowManager = spawn('openbox', [], { stdio: 'ignore' });
  await sleep(500);
}
export function stopWindowManager() {
  windowManager?.kill();
  windowManager = undefined;
}

// One WebKitWebDriver process; `env` goes to the application it launches.
export async function startDriver(env = {}) {
  const port = await freePort();
  const proc = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...env },
    stdio: 'ignore',
  });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      await fetch(`${base}/status`);
      const driver = {
        base,
        sessions: new Set(),
        // Ends every session first: the driver's death alone would leave the application open.
        async stop() {
          for (const session of [...driver.sessions]) await session.close();
          proc.kill();
        },
      };
      return driver;
    } catch {
      await sleep(50);
    }
  }
  proc.kill();
  throw new Error('WebKitWebDriver did not start');
}

async function call(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(30000),
  });
  const json = await response.json();
  if (!response.ok) {
    const error = new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
    error.webdriver = json.value;
    throw error;
  }
  return json.value;
}

export async function newSession(driver, { binary = automationBinary, args = [] } = {}) {
  const value = await call(driver.base, 'POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
  });
  const path = `/session/${value.sessionId}`;
  const session = {
    id: value.sessionId,
    get: (p) => call(driver.base, 'GET', path + p),
    post: (p, body = {}) => call(driver.base, 'POST', path + p, body),
    execute: (script, ...args) => session.post('/execute/sync', { script, args }),
    // `script` calls done(value) when finished.
    executeAsync: (script, ...args) =>
      session.post('/execute/async', {
        script: `const done = arguments[arguments.length - 1];\n${script}`,
        args,
      }),
    navigate: (url) => session.post('/url', { url }),
    close: () => {
      driver.sessions.delete(session);
      return call(driver.base, 'DELETE', path).catch(() => {});
    },
  };
  driver.sessions.add(session);
  await session.post('/timeouts', { script: 15000, pageLoad: 15000 });
  return session;
}

// Waits until the client has mounted into app-root.
export async function waitForClient(session) {
  for (let i = 0; i < 100; i++) {
    const mounted = await session.execute(
      "return !!document.querySelector('app-root ion-app.hydrated')",
    );
    if (mounted) return;
    await sleep(100);
  }
  throw new Error('the client did not mount');
}

// The X window of the application, found by its title.
export function findWindow(title) {
  const out = execFileSync('xdotool', ['search', '--name', `^${title}$`], { encoding: 'utf8' });
  return out.trim().split('\n')[0];
}

export function windowGeometry(id) {
  const out = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
  const read = (label) => Number(out.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  return { width: read('Width'), height: read('Height') };
}

export async function waitFor(predicate, what, tries = 100) {
  for (let i = 0; i < tries; i++) {
    const value = await predicate();
    if (value) return value;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}
