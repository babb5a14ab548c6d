// Cold start: from spawning `kelvra-backend serve` on a fresh data folder to its first
// answered HTTP request. Every run starts from nothing: the database, the signing secret and
// the folders are created on the way.
import { spawn } from 'node:child_process';
import { get } from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { setTimeout as sleep } from 'node:timers/promises';

import { backendBinary, freePort, median } from './lib.mjs';

const runs = Number(process.env.KELVRA_BENCH_RUNS ?? 10);

// Any HTTP answer. The connection is closed afterwards: an idle keep-alive connection would
// hold the server's shutdown for seconds.
function answer(port) {
  return new Promise((done, fail) => {
    const req = get({ host: '127.0.0.1', port, path: '/no-such-endpoint', agent: false }, (res) => {
      res.resume();
      res.on('end', done);
    });
    req.on('error', fail);
  });
}

async function coldStartMs() {
  const dataDir = mkdtempSync(join(tmpdir(), 'kelvra-bench-start-'));
  const port = await freePort();
  const started = performance.now();
  const proc = spawn(backendBinary, ['serve', '--data', dataDir, '--port', String(port)], {
    stdio: 'ignore',
  });
  const exited = new Promise((done) => proc.on('exit', done));
  try {
    // Polled as tightly as a refused connection allows, so the poll adds at most ~1 ms.
    for (;;) {
      try {
        await answer(port);
        return performance.now() - started;
      } catch {
        if (proc.exitCode !== null) throw new Error(`kelvra-backend exited (${proc.exitCode})`);
        if (performance.now() - started > 10_000) throw new Error('no answer within 10 s');
        await sleep(1);
      }
    }
  } finally {
    proc.kill('SIGTERM');
    await exited;
    rmSync(dataDir, { recursive: true, force: true });
  }
}

const times = [];
for (let i = 0; i < runs; i++) times.push(await coldStartMs());
const ms = median(times);
console.log(
  `cold start to first answer: median ${ms.toFixed(1)} ms over ${runs} runs ` +
    `(min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)}); ` +
    `target <= 200 ms: ${ms <= 200 ? 'met' : 'MISSED'}`,
);
