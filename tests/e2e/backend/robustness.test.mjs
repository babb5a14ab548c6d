// The backend under load and under a crash, through the same unary calls transactions use.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { apiKey, backendCommand, startBackend } from './harness.mjs';

const documents = 'projects/kelvra-perfumes/databases/(default)/documents';

// An administrator's ID token on a fresh data folder, made before the server starts.
async function adminOn(dataDir) {
  await backendCommand(['user', 'create', '--data', dataDir, '--email', 'admin@example.com', '--verified'], 'secret-admin');
  await backendCommand(['user', 'admin', '--data', dataDir, '--email', 'admin@example.com']);
}
async function signIn(backend) {
  const res = await fetch(`${backend.url}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=${apiKey}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email: 'admin@example.com', password: 'secret-admin', returnSecureToken: true }),
  });
  return (await res.json()).idToken;
}

function unary(backend, token, method, body) {
  return fetch(`${backend.url}/v1/${documents}:${method}`, {
    method: 'POST',
    headers: { authorization: `Bearer ${token}`, 'content-type': 'text/plain' },
    body: JSON.stringify(body),
  });
}

const stock = (doc) => Number(doc.fields.stockQuantity.integerValue);

test('200 concurrent reservations of 50 units: exactly 50 succeed, stock ends at 0', async () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'kelvra-load-'));
  await adminOn(dataDir);
  const backend = await startBackend({ dataDir });
  try {
    const token = await signIn(backend);
    const name = `${documents}/allProducts/p1`;
    const created = await unary(backend, token, 'commit', {
      writes: [{ update: { name, fields: { stockQuantity: { integerValue: '50' } } } }],
    });
    assert.equal(created.status, 200);

    // One client's transaction: read, refuse at zero, write with the read's update time as
    // precondition, and start over when another client got there first.
    async function reserve() {
      for (;;) {
        const [read] = await (await unary(backend, token, 'batchGet', { documents: [name] })).json();
        if (stock(read.found) <= 0) return false;
        const res = await unary(backend, token, 'commit', {
          writes: [{
            update: { name, fields: { stockQuantity: { integerValue: String(stock(read.found) - 1) } } },
            updateMask: { fieldPaths: ['stockQuantity'] },
            currentDocument: { updateTime: read.found.updateTime },
          }],
        });
        if (res.status === 200) return true;
        const { error } = await res.json();
        assert.ok(['FAILED_PRECONDITION', 'ABORTED'].includes(error.status), error.status);
      }
    }
    const results = await Promise.all(Array.from({ length: 200 }, reserve));
    assert.equal(results.filter(Boolean).length, 50);
    const [final] = await (await unary(backend, token, 'batchGet', { documents: [name] })).json();
    assert.equal(stock(final.found), 0);
  } finally {
    await backend.stop();
    backend.remove();
  }
});

test('every acknowledged commit survives kill -9', async () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'kelvra-crash-'));
  await adminOn(dataDir);
  let backend = await startBackend({ dataDir });
  const acknowledged = [];
  try {
    const token = await signIn(backend);
    // Commits keep coming while the process is killed; only the acknowledged ones count.
    const writer = (async () => {
      for (let i = 0; ; i++) {
        const name = `${documents}/allProducts/crash-${i}`;
        try {
          const res = await unary(backend, token, 'commit', {
            writes: [{ update: { name, fields: { n: { integerValue: String(i) } } } }],
          });
          if (res.status !== 200) return;
          acknowledged.push(name);
        } catch {
          return; // the connection died with the process
        }
      }
    })();
    while (acknowledged.length < 50) await new Promise((r) => setTimeout(r, 5));
    const ended = await backend.stop('SIGKILL');
    assert.equal(ended.signal, 'SIGKILL');
    await writer;

    backend = await startBackend({ dataDir, port: backend.port });
    const token2 = await signIn(backend);
    const reads = await (await unary(backend, token2, 'batchGet', { documents: acknowledged })).json();
    assert.equal(reads.filter((r) => r.found).length, acknowledged.length);
  } finally {
    await backend.stop();
    backend.remove();
  }
});

test('SIGTERM stops the server cleanly', async () => {
  const backend = await startBackend();
  const ended = await backend.stop('SIGTERM');
  backend.remove();
  assert.deepEqual(ended, { code: 0, signal: null });
});
