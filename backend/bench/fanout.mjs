// One change fanned out to 100 listeners: 100 Listen sessions over the raw WebChannel
// protocol watch one document; one commit changes it, and the time runs until every back
// channel has delivered the new version.
import { performance } from 'node:perf_hooks';

import { commit, database, documentsRoot, median, signedInUser, startBackend } from './lib.mjs';

const listeners = 100;
const rounds = Number(process.env.KELVRA_BENCH_ROUNDS ?? 7);

// One Listen session on `name`. `n` is the value of the field n in the latest version its
// back channel delivered; `onUpdate` runs after every delivery.
async function listen(url, token, name) {
  const channel = `${url}/google.firestore.v1.Firestore/Listen/channel`;
  const addTarget = { database, addTarget: { documents: { documents: [name] }, targetId: 2 } };
  const handshake = await fetch(`${channel}?VER=8&RID=1&CVER=22`, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body:
      `headers=${encodeURIComponent(`Authorization:Bearer ${token}\r\n`)}&count=1&ofs=0` +
      `&req0___data__=${encodeURIComponent(JSON.stringify(addTarget))}`,
  });
  const created = await handshake.text();
  const sid = JSON.parse(created.slice(created.indexOf('\n') + 1))[0][1][1];
  const back = await fetch(`${channel}?VER=8&SID=${sid}&RID=rpc&AID=0&CI=0&TYPE=xmlhttp`);

  const session = { sid, n: -1, current: false, onUpdate: () => {} };
  const apply = (response) => {
    if (response.targetChange?.targetChangeType === 'CURRENT') session.current = true;
    const fields = response.documentChange?.document.fields;
    if (fields) session.n = Number(fields.n.integerValue);
  };
  session.closed = (async () => {
    // Chunks are "<length>\n<JSON>"; the server writes ASCII only, so bytes and the
    // length's UTF-16 units agree.
    const decoder = new TextDecoder();
    let buffer = '';
    for await (const bytes of back.body) {
      buffer += decoder.decode(bytes, { stream: true });
      for (;;) {
        const newline = buffer.indexOf('\n');
        if (newline < 0) break;
        const length = Number(buffer.slice(0, newline));
        if (buffer.length - newline - 1 < length) break;
        const arrays = JSON.parse(buffer.slice(newline + 1, newline + 1 + length));
        buffer = buffer.slice(newline + 1 + length);
        for (const [, payload] of arrays) if (typeof payload[0] === 'object') apply(payload[0]);
      }
      session.onUpdate();
    }
  })();
  session.terminate = () =>
    fetch(`${channel}?VER=8&SID=${sid}&RID=2&TYPE=terminate`, { method: 'POST' });
  return session;
}

// Resolves with performance.now() once every session satisfies `done`.
function allOf(sessions, done) {
  return new Promise((resolve) => {
    let waiting = sessions.filter((s) => !done(s)).length;
    if (waiting === 0) return resolve(performance.now());
    for (const s of sessions) {
      let counted = done(s);
      s.onUpdate = () => {
        if (counted || !done(s)) return;
        counted = true;
        if (--waiting === 0) resolve(performance.now());
      };
    }
  });
}

const backend = await startBackend();
try {
  const { uid, token } = await signedInUser(backend);
  const name = `${documentsRoot}/shoppingCarts/${uid}/items/watched`;
  const setN = (n) =>
    commit(backend, token, [{ update: { name, fields: { n: { integerValue: `${n}` } } } }]);
  // The baseline: the same commit while nobody listens.
  const alone = [];
  for (let round = 0; round <= rounds; round++) {
    const started = performance.now();
    await setN(0);
    if (round > 0) alone.push(performance.now() - started);
  }

  const sessions = await Promise.all(
    Array.from({ length: listeners }, () => listen(backend.url, token, name)),
  );
  await allOf(sessions, (s) => s.current && s.n === 0);

  const fanout = [];
  const answered = [];
  for (let round = 1; round <= rounds; round++) {
    const delivered = allOf(sessions, (s) => s.n >= round);
    const started = performance.now();
    await setN(round);
    answered.push(performance.now() - started);
    fanout.push((await delivered) - started);
  }
  const fanoutMs = median(fanout);
  const aloneMs = median(alone);
  console.log(
    `one change to ${listeners} listeners: all delivered after median ${fanoutMs.toFixed(1)} ms ` +
      `(max ${Math.max(...fanout).toFixed(1)}, commit answered after ` +
      `${median(answered).toFixed(1)}), the same commit unwatched ${aloneMs.toFixed(1)} ms: ` +
      `ratio ${(fanoutMs / aloneMs).toFixed(2)}x over ${rounds} rounds`,
  );

  await Promise.all(sessions.map((s) => s.terminate()));
  await Promise.all(sessions.map((s) => s.closed));
} finally {
  await backend.stop();
  backend.remove();
}
