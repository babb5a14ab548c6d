// The desktop executable in a real window (Xvfb + openbox), driven through WebKitWebDriver.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync, chmodSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  appRoot,
  automationBinary,
  findWindow,
  newSession,
  startDriver,
  startWindowManager,
  stopWindowManager,
  tempDir,
  waitFor,
  waitForClient,
  windowGeometry,
} from './webdriver.mjs';

before(startWindowManager);
after(stopWindowManager);

describe('the main window', () => {
  let driver, session, dataHome;
  before(async () => {
    dataHome = tempDir('data');
    driver = await startDriver({ XDG_DATA_HOME: dataHome });
    session = await newSession(driver);
    await waitForClient(session);
  });
  after(async () => {
    await session?.close();
    await driver?.stop();
  });

  test('opens titled "Kelvra Perfumes" at 450 x 900 and refuses a resize', async () => {
    const id = await waitFor(() => findWindow('Kelvra Perfumes'), 'the window');
    assert.deepEqual(windowGeometry(id), { width: 450, height: 900 });

    execFileSync('xdotool', ['windowsize', id, '800', '600']);
    await sleep(300);
    assert.deepEqual(windowGeometry(id), { width: 450, height: 900 });
  });

  test('renders the start document of the app scheme', async () => {
    const page = await session.execute(`return {
      href: performance.getEntriesByType('navigation')[0].name,
      metas: [...document.head.querySelectorAll('meta[name]')].map((m) => m.name),
      wpwl: window.wpwlOptions,
      jquery: window.jQuery && window.jQuery.fn.jquery,
      relay: typeof window.eventListener,
    }`);
    assert.ok([appRoot, `${appRoot}/`].includes(page.href), page.href);
    assert.equal(page.metas.length, 6);
    assert.deepEqual(page.wpwl, { style: 'plain', iFrameStyles: { 'wpwl-group-brand': { color: 'black' } } });
    assert.equal(page.jquery, '3.6.0');
    assert.equal(page.relay, 'function');

    // The web view painted the page: the window shows the screen's header, text and inputs,
    // not the even black of an unpainted X window. (X's own capture: WebKit's screenshot
    // command hangs without GPU compositing.)
    await waitFor(() => session.execute("return !!document.querySelector('page-login ion-input')"), 'a screen');
    await sleep(500);
    const png = join(tempDir('shot'), 'page.png');
    execFileSync('import', ['-window', findWindow('Kelvra Perfumes'), png]);
    const spread = Number(
      execFileSync('convert', [png, '-format', '%[fx:standard_deviation]', 'info:'], { encoding: 'utf8' }),
    );
    assert.ok(spread > 0.05, `screenshot standard deviation ${spread}`);
  });

  test('client routes load the start document, also after a reload', async () => {
    // The address the document was loaded from, wherever the router goes next.
    const loaded = () =>
      session.execute(`return [performance.getEntriesByType('navigation')[0].name,
                               !!document.querySelector('app-root')]`);
    await session.navigate(`${appRoot}/Shop`);
    await waitForClient(session);
    assert.deepEqual(await loaded(), [`${appRoot}/Shop`, true]);
    // Nobody is signed in: the guard moves on to the login screen.
    await waitFor(async () => (await session.execute('return location.pathname')) === '/Login', 'the login screen');

    // The router moves with pushState; a reload then asks the shell for the route itself.
    await session.execute("history.pushState({}, '', '/Register/abc')");
    await session.post('/refresh');
    await waitForClient(session);
    assert.deepEqual(await loaded(), [`${appRoot}/Register/abc`, true]);
  });

  test('the page bridge answers commands and carries events', async () => {
    const greeting = await session.executeAsync(
      "window.__KELVRA__.invoke('greet', { name: 'Thandi' }).then(done, (e) => done('rejected: ' + e.message))",
    );
    assert.match(greeting, /Thandi/);

    const refusal = await session.executeAsync(
      "window.__KELVRA__.invoke('delete_everything', {}).then(() => done('answered'), (e) => done(e.message))",
    );
    assert.equal(refusal, 'command delete_everything not found');

    // An event the page emits goes through the shell and back to the page's listeners.
    const heard = await session.executeAsync(`
      const k = window.__KELVRA__;
      k.listen('kelvra://ping', (payload) => done(payload)).then(() => k.emit('kelvra://ping', { n: 7 }));`);
    assert.deepEqual(heard, { n: 7 });
  });
});

test('outside pages run in frames but never replace the app in the window', async () => {
  // An outside site, like the pickup-point map: a page that posts to its parent.
  const requests = [];
  const site = createServer((req, res) => {
    requests.push(req.url);
    res.setHeader('content-type', 'text/html');
    res.end("<script>parent.postMessage('from the frame', '*')</script>");
  });
  await new Promise((done) => site.listen(0, '127.0.0.1', done));
  const outside = `http://127.0.0.1:${site.address().port}`;
  const driver = await startDriver({ XDG_DATA_HOME: tempDir('data') });
  try {
    const session = await newSession(driver);
    await waitForClient(session);
    const framed = await session.executeAsync(`
      addEventListener('message', (e) => done([e.origin, e.data]), { once: true });
      const frame = document.createElement('iframe');
      frame.src = arguments[0] + '/frame';
      document.body.append(frame);`, outside);
    assert.deepEqual(framed, [outside, 'from the frame']);

    await session.execute('location.href = arguments[0] + "/top"; return true', outside);
    await sleep(1000);
    assert.deepEqual(requests, ['/frame', '/top']); // asked for, then refused at its response
    assert.ok((await session.execute('return location.href')).startsWith(`${appRoot}/`));
  } finally {
    await driver.stop();
    site.close();
  }
});

test('what the client stores survives a restart', async () => {
  const dataHome = tempDir('data');
  const driver = await startDriver({ XDG_DATA_HOME: dataHome });
  try {
    let session = await newSession(driver);
    await waitForClient(session);
    await session.executeAsync(`
      localStorage.setItem('kept', 'local value');
      const open = indexedDB.open('kelvra-test', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('s');
      open.onsuccess = () => {
        const tx = open.result.transaction('s', 'readwrite');
        tx.objectStore('s').put('indexed value', 'k');
        tx.oncomplete = () => { open.result.close(); done(true); };
      };`);
    await session.close();
    assert.ok(existsSync(join(dataHome, 'kelvra-perfumes')), 'data folder named by the identifier');

    session = await newSession(driver);
    await waitForClient(session);
    const kept = await session.executeAsync(`
      const open = indexedDB.open('kelvra-test', 1);
      open.onsuccess = () => {
        const get = open.result.transaction('s').objectStore('s').get('k');
        get.onsuccess = () => done([localStorage.getItem('kept'), get.result]);
      };
      open.onerror = () => done([localStorage.getItem('kept'), null]);`);
    assert.deepEqual(kept, ['local value', 'indexed value']);
    await session.close();
  } finally {
    await driver.stop();
  }
});

test('relaunch starts the same command line again and the old process exits 0', async () => {
  // The driver starts this wrapper, which records how the application it starts ends.
  const dir = tempDir('relaunch');
  const exitFile = join(dir, 'exit-code');
  const wrapper = join(dir, 'record-exit.sh');
  writeFileSync(wrapper, `#!/bin/sh\n"${automationBinary}" "$@"\necho $? > "${exitFile}"\n`);
  chmodSync(wrapper, 0o755);

  const driver = await startDriver({ XDG_DATA_HOME: tempDir('data') });
  const args = ['--first', 'two words', ''];
  let relaunched;
  try {
    const session = await newSession(driver, { binary: wrapper, args });
    await waitForClient(session);
    const running = () => {
      try {
        return execFileSync('pgrep', ['-f', automationBinary], { encoding: 'utf8' })
          .trim().split('\n').map(Number);
      } catch {
        return []; // pgrep found none
      }
    };
    const before = new Set(running());
    // Relaunched a moment later, so the script's own answer reaches the driver first.
    await session.execute('setTimeout(() => window.__KELVRA__.relaunch(), 100); return true');

    await waitFor(() => existsSync(exitFile), 'the old process to end');
    assert.equal(readFileSync(exitFile, 'utf8').trim(), '0');
    relaunched = await waitFor(() => running().find((pid) => !before.has(pid)), 'the new process');
    const argv = readFileSync(`/proc/${relaunched}/cmdline`, 'utf8').split('\0').slice(0, -1);
    assert.deepEqual(argv, [automationBinary, ...args]);
  } finally {
    if (relaunched) process.kill(relaunched);
    await driver.stop();
  }
});

test('without a window system the shell stops with its fatal error', () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const shipped = automationBinary.replace(/-automation$/, '');
  const run = spawnSync(shipped, [], { env, encoding: 'utf8', timeout: 10000 });
  assert.equal(run.status, 1);
  assert.match(run.stderr, /^running the application failed: /m);
});
