// An equality + orderBy query over 10,000 documents through the wire protocol (unary
// runQuery), against the same selection made directly in SQLite on the backend's own file:
// json_extract filter and ORDER BY over the stored fields, every matching row returned.
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

import { commit, documentsRoot, median, runQuery, signedInUser, startBackend } from './lib.mjs';

const documents = 10_000;
const brands = Array.from({ length: 10 }, (_, i) => `brand-${i}`);
const rounds = Number(process.env.KELVRA_BENCH_RUNS ?? 20);

const backend = await startBackend();
try {
  const { uid, token } = await signedInUser(backend);
  const parentPath = `shoppingCarts/${uid}`;

  // Seeded in commits of 500, Firestore's largest batch; prices are deterministic.
  for (let start = 0; start < documents; start += 500) {
    const writes = [];
    for (let i = start; i < Math.min(start + 500, documents); i++) {
      writes.push({
        update: {
          name: `${documentsRoot}/${parentPath}/items/item-${String(i).padStart(5, '0')}`,
          fields: {
            brand: { stringValue: brands[i % brands.length] },
            price: { doubleValue: ((i * 7919) % 100_000) / 100 },
          },
        },
      });
    }
    await commit(backend, token, writes);
  }

  const brand = brands[3];
  const structuredQuery = {
    from: [{ collectionId: 'items' }],
    where: {
      fieldFilter: { field: { fieldPath: 'brand' }, op: 'EQUAL', value: { stringValue: brand } },
    },
    orderBy: [{ field: { fieldPath: 'price' }, direction: 'ASCENDING' }],
  };
  let results = 0;
  const wire = [];
  for (let i = 0; i <= rounds; i++) {
    const started = performance.now();
    const answer = await runQuery(backend, token, parentPath, structuredQuery);
    const ms = performance.now() - started;
    results = JSON.parse(answer).filter((r) => r.document).length;
    if (i > 0) wire.push(ms); // the first run warms the page cache
  }

  // The baseline: the same rows, filtered and sorted by SQLite alone. `.timer on` reports each
  // statement's own time, so the CLI's start-up is not counted; rows go to /dev/null.
  const select =
    `SELECT path, fields, create_us, update_us FROM documents ` +
    `WHERE collection_parent = '${parentPath}' AND collection_id = 'items' ` +
    `AND json_extract(fields, '$.brand.stringValue') = '${brand}' ` +
    `ORDER BY json_extract(fields, '$.price.doubleValue'), path;`;
  const script = [
    `SELECT count(*) FROM (${select.slice(0, -1)});`,
    '.output /dev/null',
    select, // warms the page cache
    '.timer on',
    ...Array(rounds).fill(select),
  ].join('\n');
  // The backend keeps its WAL open; SQLite reads through it, so the rows are all there.
  const sqlite = spawnSync('sqlite3', ['-readonly', join(backend.dataDir, 'kelvra.db')], {
    input: script,
    encoding: 'utf8',
  });
  if (sqlite.status !== 0) throw new Error(`sqlite3: ${sqlite.stderr}`);
  const [countLine, ...rest] = sqlite.stdout.trim().split('\n');
  const direct = rest
    .map((line) => /^Run Time: real ([\d.]+)/.exec(line))
    .filter(Boolean)
    .map((m) => Number(m[1]) * 1000);
  if (Number(countLine) !== results || direct.length !== rounds) {
    throw new Error(`sqlite3 disagrees: ${countLine} rows vs ${results}; ${sqlite.stdout}`);
  }

  const wireMs = median(wire);
  const directMs = median(direct);
  const ratio = wireMs / directMs;
  console.log(
    `query over ${documents} documents (${results} results): runQuery median ` +
      `${wireMs.toFixed(1)} ms, SQLite directly ${directMs.toFixed(1)} ms: ratio ` +
      `${ratio.toFixed(2)}x; target <= 3x: ${ratio <= 3 ? 'met' : 'MISSED'}`,
  );
} finally {
  await backend.stop();
  backend.remove();
}
