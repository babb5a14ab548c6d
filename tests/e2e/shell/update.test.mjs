// Updating the installed application in a real window: 1.0.6 finds 1.0.7 published on the
// local backend, the page offers it, "Update" installs it and the application starts again
// as 1.0.7; a tampered release is refused and the application keeps running.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  copyFileSync,
  existsSync,
  readFileSync,
  appendFileSync,
  writeFileSync,
  chmodSync,
} from 'node:fs';
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { backendCommand, repoRoot } from '../backend/harness.mjs';
import { startSeededBackend } from '../client/harness.mjs';
import {
  newSession,
  startDriver,
  startWindowManager,
  stopWindowManager,
  tempDir,
  waitFor,
  waitForClient,
} from './webdriver.mjs';

const binary = 'kelvra-perfumes-automation';
const keys = tempDir('update-keys');
const installDir = tempDir('update-installed');
const installed = join(installDir, binary);
const release = (version, args) =>
  execFileSync(join(repoRoot, 'scripts/release'), [version, '--binary', binary, ...args], {
    cwd: repoRoot,
    stdio: 'pipe',
  });
const sha = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');
const running = () => {
  try {
    return execFileSync('pgrep', ['-f', installed], { encoding: 'utf8' })
      .trim()
      .split('\n')
      .map(Number);
  } catch {
    return [];
  }
};

let backend;
let publicKey;

before(async () => {
  await startWindowManager();
  execFileSync(
    'minisign',
    ['-G', '-W', '-p', join(keys, 'test.pub'), '-s', join(keys, 'test.key')],
    { stdio: 'ignore' },
  );
  publicKey = readFileSync(join(keys, 'test.pub')).toString('base64');
  // The installed 1.0.6 trusts the throw-away key, as the shipped build trusts the release key.
  execFileSync(
    'cmake',
    [
      '-S',
      '.',
      '-B',
      'build-update-installed',
      `-DKELVRA_UPDATE_PUBLIC_KEY=${publicKey}`,
      '-DKELVRA_APP_VERSION=1.0.6',
    ],
    { cwd: repoRoot, stdio: 'ignore' },
  );
  execFileSync('cmake', ['--build', 'build-update-installed', '-j', '2', '--target', binary], {
    cwd: repoRoot,
    stdio: 'ignore',
  });
  copyFileSync(join(repoRoot, 'build-update-installed/bin', binary), installed);
  chmodSync(installed, 0o755);
  backend = await startSeededBackend();
});

after(async () => {
  for (const pid of running()) process.kill(pid);
  await backend?.stop();
  backend?.remove();
  stopWindowManager();
});

// Starts the installed application under WebDriver (through a wrapper that records how it
// ends) and answers the update alert with "Update".
async function startAndAcceptUpdate() {
  const exitFile = join(installDir, `exit-${Date.now()}`);
  const wrapper = join(installDir, 'run.sh');
  writeFileSync(wrapper, `#!/bin/sh\n"${installed}" "$@"\necho $? > "${exitFile}"\n`);
  chmodSync(wrapper, 0o755);
  const driver = await startDriver({ XDG_DATA_HOME: tempDir('data') });
  const session = await newSession(driver, { binary: wrapper });
  await waitForClient(session);
  await waitFor(
    () => session.execute("return !!document.querySelector('ion-alert #update-app')"),
    'the update alert',
    300,
  );
  const header = await session.execute(
    "return document.querySelector('ion-alert .alert-title').textContent",
  );
  const before = new Set(running());
  await session.execute("document.querySelector('ion-alert #update-app').click(); return true");
  return { driver, session, exitFile, header, before };
}

test('1.0.6 installs 1.0.7 and starts again as 1.0.7', async () => {
  release('1.0.7', [
    '--data',
    backend.dataDir,
    '--key',
    join(keys, 'test.key'),
    '--public-key',
    publicKey,
    '--build-dir',
    'build-update-release',
  ]);
  const releaseBinary = join(repoRoot, 'build-update-release/bin', binary);
  const { driver, exitFile, header, before } = await startAndAcceptUpdate();
  try {
    assert.equal(header, 'Update Avaialble');
    await waitFor(() => existsSync(exitFile), 'the old process to end', 600);
    assert.equal(readFileSync(exitFile, 'utf8').trim(), '0');
    const relaunched = await waitFor(
      () => running().find((pid) => !before.has(pid)),
      'the new process',
    );
    assert.equal(sha(installed), sha(releaseBinary), 'the installed file is the 1.0.7 build');
    assert.ok(readFileSync(installed).includes(Buffer.from('1.0.7\0')), 'its version is 1.0.7');
    process.kill(relaunched);
  } finally {
    await driver.stop();
  }
});

test('a tampered release is refused and the application keeps running', async () => {
  const archive = join(keys, 'fake.zip');
  execFileSync('python3', [
    '-c',
    `import zipfile; z = zipfile.ZipFile('${archive}', 'w'); z.writestr('${binary}', 'not a program'); z.close()`,
  ]);
  execFileSync('minisign', ['-S', '-s', join(keys, 'test.key'), '-m', archive], {
    stdio: 'ignore',
  });
  appendFileSync(archive, 'tampered');
  await backendCommand([
    'release',
    'publish',
    '--data',
    backend.dataDir,
    '--version',
    '1.0.8',
    '--platform',
    'linux-x86_64',
    '--archive',
    archive,
    '--signature',
    `${archive}.minisig`,
  ]);
  const before = sha(installed);
  const { driver, session } = await startAndAcceptUpdate();
  try {
    await waitFor(
      () =>
        session.execute(
          "return document.querySelector('ion-alert .alert-title')?.textContent === 'Update Failed'",
        ),
      'the failure to be told',
      300,
    );
    const message = await session.execute(
      "return document.querySelector('ion-alert .alert-message').textContent",
    );
    assert.match(message, /Verify signature error: Invalid signature/);
    assert.equal(sha(installed), before, 'the installed version is untouched');
    assert.equal(
      await session.execute('return document.title !== undefined'),
      true,
      'the application keeps running',
    );
  } finally {
    await session.close();
    await driver.stop();
  }
});
