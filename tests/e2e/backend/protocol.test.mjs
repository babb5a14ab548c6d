// Raw HTTP against a fresh kelvra-backend, no browser: the WebChannel rules the Firestore SDK
// silently depends on (framing, resending, long-polling, retried forwards, sessions, in-band
// errors), CORS, and how every service answers bad input without falling over.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { apiKey, backendCommand, projectId, startBackend } from './harness.mjs';

const database = `projects/${projectId}/databases/(default)`;
const docName = (path) => `${database}/documents/${path}`;
const password = 'correct horse 1';

let backend;
const users = {}; // name → { uid, token }

before(async () => {
  backend = await startBackend();
  for (const name of ['ann', 'bob']) users[name] = await signIn(`${name}@example.com`);
});
after(async () => {
  await backend?.stop();
  backend?.remove();
});

async function signIn(email) {
  const uid = (
    await backendCommand(
      ['user', 'create', '--data', backend.dataDir, '--email', email, '--verified'],
      password,
    )
  ).trim();
  const url = `/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=${apiKey}`;
  const res = await post(url, { json: { email, password, returnSecureToken: true } });
  assert.equal(res.status, 200);
  return { uid, token: (await res.json()).idToken };
}

function post(path, { json, body, headers = {}, ...rest } = {}) {
  if (json !== undefined) {
    body = JSON.stringify(json);
    headers = { 'content-type': 'application/json', ...headers };
  }
  return fetch(backend.url + path, { method: 'POST', body, headers, ...rest });
}

const unary = (method) => `/v1/${database}/documents:${method}`;
const bearer = (who) => ({ authorization: `Bearer ${users[who].token}` });

async function commit(who, writes) {
  const res = await post(unary('commit'), { json: { writes }, headers: bearer(who) });
  assert.equal(res.status, 200, await res.clone().text());
  return res.json();
}

async function fieldsOf(who, path) {
  const res = await post(unary('batchGet'), {
    json: { documents: [docName(path)] },
    headers: bearer(who),
  });
  assert.equal(res.status, 200);
  return (await res.json())[0].found?.fields;
}

// Reads `<length>\n<json>` chunks off a response as they arrive; the length counts UTF-16
// units, as the client counts them.
class Chunks {
  constructor(res) {
    this.res = res;
    this.decoder = new TextDecoder();
    this.text = '';
    this.ended = false;
  }

  // The next chunk as { length, json, value }; null once the response has ended; undefined if
  // no whole chunk arrived within `ms`.
  async next(ms = 5000) {
    const deadline = Date.now() + ms;
    for (;;) {
      const newline = this.text.indexOf('\n');
      if (newline >= 0) {
        const length = Number(this.text.slice(0, newline));
        const end = newline + 1 + length;
        if (this.text.length >= end) {
          const json = this.text.slice(newline + 1, end);
          this.text = this.text.slice(end);
          return { length, json, value: JSON.parse(json) };
        }
      }
      if (this.ended) {
        assert.equal(this.text, '', 'the response ended inside a chunk');
        return null;
      }
      this.reader ??= this.res.body.getReader();
      this.pending ??= this.reader.read();
      let timer;
      const timeout = new Promise(
        (done) => (timer = setTimeout(done, Math.max(0, deadline - Date.now()))),
      );
      const got = await Promise.race([this.pending, timeout]);
      clearTimeout(timer);
      if (got === undefined) return undefined;
      this.pending = undefined;
      if (got.done) this.ended = true;
      else this.text += this.decoder.decode(got.value, { stream: true });
    }
  }

  // Every remaining chunk; the response must end within `ms`.
  async rest(ms = 5000) {
    const all = [];
    for (;;) {
      const chunk = await this.next(ms);
      assert.notEqual(chunk, undefined, 'the response did not end');
      if (chunk === null) return all;
      all.push(chunk);
    }
  }

  // [id, payload] arrays until `done(arrays)` holds.
  async arraysUntil(done, ms = 5000) {
    const arrays = [];
    while (!done(arrays)) {
      const chunk = await this.next(ms);
      assert.ok(chunk, `no more arrays after ${JSON.stringify(arrays)}`);
      arrays.push(...chunk.value);
    }
    return arrays;
  }
}

// One WebChannel session on the Listen or Write stream, driven as the SDK drives it.
class Session {
  static async open(stream, first, token) {
    const session = new Session(stream);
    let body = `count=1&ofs=0&req0___data__=${encodeURIComponent(JSON.stringify(first))}`;
    if (token) body = `headers=${encodeURIComponent(`Authorization:Bearer ${token}\r\n`)}&${body}`;
    const res = await session.request(
      'POST',
      { RID: session.rid, CVER: 22, 'X-HTTP-Session-Id': 'gsessionid' },
      body,
    );
    assert.equal(res.status, 200);
    session.handshake = await new Chunks(res).rest();
    session.sid = session.handshake[0].value[0][1][1];
    return session;
  }

  constructor(stream) {
    this.stream = stream;
    this.rid = 1000;
    this.ofs = 1; // the handshake carried message 0
  }

  // Asks for compression as browsers do: a compressed back channel must still stream.
  request(method, params, body, signal) {
    const query = new URLSearchParams({
      VER: 8,
      database,
      ...(this.sid ? { SID: this.sid } : {}),
      ...params,
    });
    const headers = { 'accept-encoding': 'gzip, deflate, br' };
    if (body !== undefined) headers['content-type'] = 'application/x-www-form-urlencoded';
    return fetch(`${backend.url}/google.firestore.v1.Firestore/${this.stream}/channel?${query}`, {
      method,
      body,
      headers,
      signal,
    });
  }

  // A forward POST as sent (and, on failure, resent) by the client.
  forwardRaw({ rid, ofs, aid = 0 }, messages) {
    const parts = messages.map(
      (m, i) => `req${i}___data__=${encodeURIComponent(JSON.stringify(m))}`,
    );
    return this.request(
      'POST',
      { RID: rid, AID: aid, t: 1 },
      [`count=${messages.length}`, `ofs=${ofs}`, ...parts].join('&'),
    );
  }

  async forward(messages, aid = 0) {
    const res = await this.forwardRaw({ rid: ++this.rid, ofs: this.ofs, aid }, messages);
    this.ofs += messages.length;
    return res;
  }

  // A back-channel GET: streaming (CI=0) or long-polling (CI=1).
  async back({ aid = 0, ci = 0 } = {}) {
    const abort = new AbortController();
    const res = await this.request(
      'GET',
      { RID: 'rpc', AID: aid, CI: ci, TYPE: 'xmlhttp', t: 1 },
      undefined,
      abort.signal,
    );
    return { res, chunks: new Chunks(res), abort: () => abort.abort() };
  }

  terminate() {
    return this.request('POST', { RID: ++this.rid, TYPE: 'terminate' }, '');
  }
}

const payloads = (arrays) => arrays.map(([, payload]) => payload[0]);
const isGlobal = (p) => p?.targetChange && !p.targetChange.targetIds && p.targetChange.readTime;
const hasGlobal = (arrays) => payloads(arrays).some(isGlobal);
const addTarget = (path, targetId = 2) => ({
  database,
  addTarget: { documents: { documents: [docName(path)] }, targetId },
});

describe('webchannel', () => {
  test('the handshake answers one chunk, the create message, and ends', async () => {
    const session = await Session.open(
      'Listen',
      addTarget(`shoppingCarts/${users.ann.uid}`),
      users.ann.token,
    );
    assert.equal(session.handshake.length, 1);
    const [{ length, json, value }] = session.handshake;
    assert.equal(length, json.length);
    assert.deepEqual(value, [[0, ['c', session.sid, '', 8, 14]]]);
    await session.terminate();
  });

  test('chunk lengths count characters: non-ASCII text goes out as ASCII escapes', async () => {
    const path = `shoppingCarts/${users.ann.uid}`;
    const text = 'héllo ✓ 😀';
    await commit('ann', [
      { update: { name: docName(path), fields: { text: { stringValue: text } } } },
    ]);
    const session = await Session.open('Listen', addTarget(path), users.ann.token);
    const back = await session.back();
    const chunks = [];
    while (!chunks.some((c) => c.json.includes('documentChange'))) {
      const chunk = await back.chunks.next();
      assert.ok(chunk, 'no whole chunk arrived: a length disagrees with its text');
      chunks.push(chunk);
    }
    for (const chunk of chunks) {
      assert.match(chunk.json, /^[\x20-\x7e]*$/);
      assert.equal(chunk.length, chunk.json.length);
    }
    const change = payloads(chunks.flatMap((c) => c.value)).find((p) => p.documentChange);
    assert.equal(change.documentChange.document.fields.text.stringValue, text);
    await session.terminate();
  });

  test('arrays a back channel lost are sent again until acknowledged', async () => {
    const session = await Session.open(
      'Listen',
      addTarget(`shoppingCarts/${users.bob.uid}`),
      users.bob.token,
    );
    const first = await session.back({ aid: 0 });
    const sent = await first.chunks.arraysUntil(hasGlobal);
    first.abort();
    const last = sent.at(-1)[0];

    const again = await session.back({ aid: 0 });
    assert.deepEqual(await again.chunks.arraysUntil((a) => a.length >= sent.length), sent);
    again.abort();

    const acked = await session.back({ aid: last });
    const [next] = await acked.chunks.arraysUntil((a) => a.length > 0);
    assert.ok(next[0] > last, JSON.stringify(next));
    acked.abort();
    await session.terminate();
  });

  test('long-polling answers what is pending and ends, or holds until there is news', async () => {
    const path = `shoppingCarts/${users.bob.uid}`;
    const session = await Session.open('Listen', addTarget(path), users.bob.token);
    const first = await (await session.back({ ci: 1 })).chunks.rest();
    const arrays = first.flatMap((c) => c.value);
    assert.ok(hasGlobal(arrays), JSON.stringify(arrays));

    let aid = arrays.at(-1)[0];
    const held = (await session.back({ aid, ci: 1 })).chunks;
    assert.equal(await held.next(500), undefined, 'answered with nothing to say');
    await commit('bob', [
      { update: { name: docName(path), fields: { poll: { integerValue: '1' } } } },
    ]);
    const news = await held.rest();
    const seen = news.flatMap((c) => c.value);
    assert.ok(
      payloads(seen).some((p) => p.documentChange?.document.fields.poll),
      JSON.stringify(seen),
    );
    // The global snapshot may come on the next poll, as the client would make it.
    while (!hasGlobal(seen)) {
      aid = seen.at(-1)[0];
      seen.push(
        ...(await (await session.back({ aid, ci: 1 })).chunks.rest()).flatMap((c) => c.value),
      );
    }
    await session.terminate();
  });

  test('a retried forward POST applies its writes once', async () => {
    const path = `shoppingCarts/${users.ann.uid}`;
    await commit('ann', [
      { update: { name: docName(path), fields: { n: { integerValue: '5' } } } },
    ]);
    const session = await Session.open('Write', { database }, users.ann.token);
    const back = await session.back();
    const [[, [hello]]] = await back.chunks.arraysUntil((a) =>
      a.some(([, p]) => p[0]?.streamToken),
    );
    const batch = {
      streamToken: hello.streamToken,
      writes: [
        {
          update: { name: docName(path), fields: {} },
          updateMask: { fieldPaths: [] },
          updateTransforms: [{ fieldPath: 'n', increment: { integerValue: '1' } }],
        },
      ],
    };
    // Both answers name array 2, the one write result, as the last queued.
    for (let attempt = 0; attempt < 2; attempt++) {
      const res = await session.forwardRaw({ rid: 2000, ofs: 1, aid: 1 }, [batch]);
      assert.deepEqual(
        (await new Chunks(res).rest()).map((c) => c.value),
        [[1, 2, 0]],
      );
    }
    const [[id, [result]]] = await back.chunks.arraysUntil((a) => a.length > 0);
    assert.equal(id, 2);
    assert.deepEqual(result.writeResults[0].transformResults, [{ integerValue: '6' }]);
    assert.equal(await back.chunks.next(300), undefined, 'a second write result');
    assert.deepEqual((await fieldsOf('ann', path)).n, { integerValue: '6' });
    back.abort();
    await session.terminate();
  });

  test('dead sessions answer 400 Unknown SID; terminate ends the session and its back channel', async () => {
    const session = await Session.open('Write', { database }, users.ann.token);
    const back = await session.back();
    assert.equal((await session.terminate()).status, 200);
    const drained = await back.chunks.rest();
    assert.ok(drained.length <= 1);

    const gone = new Session('Listen');
    gone.sid = 'no-such-session';
    for (const s of [session, gone]) {
      for (const res of [
        await s.forward([{ database }]),
        (await s.back()).res,
        (await s.back({ ci: 1 })).res,
      ]) {
        assert.equal(res.status, 400);
        assert.equal(await res.text(), 'Unknown SID');
      }
    }
  });

  test('stream errors travel in band, even in the handshake', async () => {
    const forged = `${users.ann.token.slice(0, -4)}AAAA`;
    const cart = docName(`shoppingCarts/${users.ann.uid}`);
    const batch = (write) => ({ streamToken: 'dzE=', writes: [write] });
    const ann = users.ann.token;
    const missing = `${cart}/cartProducts/missing`;
    // [what, stream, token, messages (the first rides the handshake), gRPC status]
    // prettier-ignore
    const cases = [
      ['a precondition on a missing document', 'Write', ann,
        [{ database }, batch({ update: { name: missing, fields: {} }, currentDocument: { exists: true } })],
        'NOT_FOUND'],
      ['a wrongly typed write', 'Write', ann,
        [{ database }, batch({ update: { name: cart, fields: {} }, updateMask: 5 })], 'INVALID_ARGUMENT'],
      ['a wrongly typed addTarget', 'Listen', ann,
        [{ database, addTarget: { targetId: 2, documents: 5 } }], 'INVALID_ARGUMENT'],
      ['a message that is not an object', 'Listen', ann,
        [addTarget(`shoppingCarts/${users.ann.uid}`), 'text'], 'INVALID_ARGUMENT'],
      ['a forged token', 'Listen', forged, [addTarget('allProducts/x')], 'UNAUTHENTICATED'],
      ['a forged token', 'Write', forged, [{ database }], 'UNAUTHENTICATED'],
    ];
    for (const [what, stream, token, [first, ...rest], status] of cases) {
      const session = await Session.open(stream, first, token);
      if (rest.length) {
        const res = await session.forward(rest);
        assert.equal(res.status, 200, what);
        await res.arrayBuffer();
      }
      const back = await session.back();
      const arrays = await back.chunks.arraysUntil((a) => payloads(a).some((p) => p?.error));
      assert.equal(
        payloads(arrays).find((p) => p?.error).error.status,
        status,
        `${stream}: ${what}`,
      );
      back.abort();
      await session.terminate();
    }
  });

  test('a target the caller may not read is removed with cause 7', async () => {
    const session = await Session.open(
      'Listen',
      addTarget(`shoppingCarts/${users.bob.uid}`, 7),
      users.ann.token,
    );
    const back = await session.back();
    const arrays = await back.chunks.arraysUntil((a) =>
      payloads(a).some((p) => p?.targetChange?.cause),
    );
    const changes = payloads(arrays)
      .filter((p) => p?.targetChange)
      .map((p) => p.targetChange);
    assert.deepEqual(
      changes.map((c) => c.targetChangeType),
      ['ADD', 'REMOVE'],
    );
    assert.deepEqual(changes[1].targetIds, [7]);
    assert.equal(changes[1].cause.code, 7);
    back.abort();
    await session.terminate();
  });

  test('a resumed target starts over, and read times never go back', async () => {
    const path = `shoppingCarts/${users.bob.uid}/cartProducts/gone`;
    await commit('bob', [
      { update: { name: docName(path), fields: { v: { integerValue: '1' } } } },
    ]);
    const session = await Session.open('Listen', addTarget(path, 2), users.bob.token);
    const back = await session.back();
    const seen = await back.chunks.arraysUntil(hasGlobal);
    const token = payloads(seen).find((p) => p?.targetChange?.targetChangeType === 'CURRENT')
      .targetChange.resumeToken;
    await (await session.forward([{ database, removeTarget: 2 }])).arrayBuffer();
    const { commitTime } = await commit('bob', [{ delete: docName(path) }]);

    const resumed = {
      ...addTarget(path, 4),
      addTarget: { ...addTarget(path, 4).addTarget, resumeToken: token },
    };
    await (await session.forward([resumed])).arrayBuffer();
    const later = await back.chunks.arraysUntil(hasGlobal);
    seen.push(...later);
    const label = (p) =>
      p.targetChange ? (p.targetChange.targetChangeType ?? 'global') : Object.keys(p)[0];
    assert.deepEqual(payloads(later).map(label), ['REMOVE', 'ADD', 'RESET', 'CURRENT', 'global']);
    const readTimes = payloads(seen)
      .filter(isGlobal)
      .map((p) => p.targetChange.readTime);
    assert.deepEqual([...readTimes].sort(), readTimes);
    assert.ok(readTimes.at(-1) >= commitTime, `${readTimes.at(-1)} < ${commitTime}`);
    back.abort();
    await session.terminate();
  });
});

describe('cors', () => {
  const handshakeBody = `count=1&ofs=0&req0___data__=${encodeURIComponent(JSON.stringify({ database }))}`;
  const requests = {
    'channel handshake': (origin) =>
      post(`/google.firestore.v1.Firestore/Write/channel?VER=8&RID=1&CVER=22`, {
        body: handshakeBody,
        headers: { origin, 'content-type': 'application/x-www-form-urlencoded' },
      }),
    'unary commit': (origin) =>
      post(unary('commit'), { json: { writes: [] }, headers: { origin, ...bearer('ann') } }),
    'auth lookup': (origin) =>
      post(`/identitytoolkit.googleapis.com/v1/accounts:lookup?key=${apiKey}`, {
        json: {},
        headers: { origin },
      }),
    // The client must read this 400's body to re-handshake quietly.
    'dead session': (origin) =>
      post(`/google.firestore.v1.Firestore/Listen/channel?VER=8&SID=gone&RID=2&AID=0`, {
        body: 'count=0&ofs=0',
        headers: { origin, 'content-type': 'application/x-www-form-urlencoded' },
      }),
    'unknown path': (origin) => fetch(`${backend.url}/nowhere`, { headers: { origin } }),
    preflight: (origin) =>
      fetch(backend.url + unary('commit'), {
        method: 'OPTIONS',
        headers: {
          origin,
          'access-control-request-method': 'POST',
          'access-control-request-headers': 'authorization,x-goog-api-key',
        },
      }),
  };

  test('allowed origins are echoed with credentials, never *; others get no grant', async () => {
    for (const [name, send] of Object.entries(requests)) {
      for (const origin of [
        'http://127.0.0.1:1234',
        'kelvra://localhost',
        'https://evil.example',
      ]) {
        const res = await send(origin);
        await res.arrayBuffer();
        const allowed = origin !== 'https://evil.example';
        const what = `${name} from ${origin}`;
        assert.equal(res.headers.get('access-control-allow-origin'), allowed ? origin : null, what);
        assert.equal(
          res.headers.get('access-control-allow-credentials'),
          allowed ? 'true' : null,
          what,
        );
        if (name === 'preflight') {
          assert.equal(res.status, 204, what);
          assert.equal(
            res.headers.get('access-control-allow-headers'),
            'authorization,x-goog-api-key',
            what,
          );
          assert.match(res.headers.get('access-control-allow-methods'), /POST/, what);
        }
      }
    }
  });
});

describe('bad input', () => {
  const identity = (method) =>
    `/identitytoolkit.googleapis.com/v1/accounts:${method}?key=${apiKey}`;
  const refresh = `/securetoken.googleapis.com/v1/token?key=${apiKey}`;
  const echo = `/${projectId}/us-central1/echo`;
  const upload = `/v0/b/${projectId}.appspot.com/o?name=images%2Fx`;
  const other = `projects/someone-else/databases/(default)/documents/shoppingCarts/x`;
  const garbage = { authorization: 'Bearer garbage' };
  const json = (body, headers = {}) => ({ json: body, headers });
  const text = (body, headers = {}) => ({
    body,
    headers: { 'content-type': 'application/json', ...headers },
  });
  const multipart = (authorization) => ({
    body: 'this is not a multipart body',
    headers: {
      authorization,
      'content-type': 'multipart/related; boundary=xyz',
      'x-goog-upload-protocol': 'multipart',
    },
  });

  // [what, path, request, HTTP status, error status where the service names one]
  function cases() {
    const ann = bearer('ann');
    const from = [{ collectionId: 'x' }];
    // prettier-ignore
    return [
      ['signUp, malformed JSON', identity('signUp'), text('{"email":'), 400],
      ['signUp, wrong types', identity('signUp'), json({ email: 5, password: ['x'] }), 400],
      ['signIn, malformed JSON', identity('signInWithPassword'), text('nope'), 400],
      ['signIn, wrong types', identity('signInWithPassword'), json({ email: 'ann@example.com', password: {} }), 400],
      ['lookup, malformed JSON', identity('lookup'), text('['), 400],
      ['lookup, wrong types', identity('lookup'), json({ idToken: 42 }), 400],
      ['lookup, garbage token', identity('lookup'), json({ idToken: 'garbage' }), 400],
      ['refresh, garbage token', refresh, {
        body: 'grant_type=refresh_token&refresh_token=garbage',
        headers: { 'content-type': 'application/x-www-form-urlencoded' },
      }, 400],
      ['commit, malformed JSON', unary('commit'), text('{"writes":[', ann), 400, 'INVALID_ARGUMENT'],
      ['commit, writes: 5', unary('commit'), json({ writes: 5 }, ann), 400, 'INVALID_ARGUMENT'],
      ['commit, wrongly typed updateMask', unary('commit'),
        json({ writes: [{ update: { name: docName('shoppingCarts/x'), fields: {} }, updateMask: 5 }] }, ann),
        400, 'INVALID_ARGUMENT'],
      ['commit, another project', unary('commit'), json({ writes: [{ delete: other }] }, ann), 400, 'INVALID_ARGUMENT'],
      ['commit, bad token', unary('commit'), json({ writes: [] }, garbage), 401, 'UNAUTHENTICATED'],
      ['batchGet, malformed JSON', unary('batchGet'), text('x', ann), 400, 'INVALID_ARGUMENT'],
      ['batchGet, documents: "x"', unary('batchGet'), json({ documents: 'x' }, ann), 400, 'INVALID_ARGUMENT'],
      ['batchGet, another project', unary('batchGet'), json({ documents: [other] }, ann), 400, 'INVALID_ARGUMENT'],
      ['batchGet, bad token', unary('batchGet'), json({ documents: [] }, garbage), 401, 'UNAUTHENTICATED'],
      ['runQuery, malformed JSON', unary('runQuery'), text('{{', ann), 400, 'INVALID_ARGUMENT'],
      ['runQuery, from: "x"', unary('runQuery'), json({ structuredQuery: { from: 'x' } }, ann), 400, 'INVALID_ARGUMENT'],
      ['runQuery, wrongly typed orderBy', unary('runQuery'),
        json({ structuredQuery: { from, orderBy: [5] } }, ann), 400, 'INVALID_ARGUMENT'],
      ['runQuery, wrongly typed filter op', unary('runQuery'),
        json({ structuredQuery: { from, where: { compositeFilter: { op: 5 } } } }, ann), 400, 'INVALID_ARGUMENT'],
      ['runQuery, bad token', unary('runQuery'), json({}, garbage), 401, 'UNAUTHENTICATED'],
      ['callable, not JSON', echo, text('data=1', ann), 400, 'INVALID_ARGUMENT'],
      ['callable, bad token', echo, json({ data: 1 }, garbage), 401, 'UNAUTHENTICATED'],
      ['storage upload, bad multipart', upload, multipart(`Firebase ${users.ann.token}`), 400],
      ['storage upload, bad token', upload, multipart('Firebase garbage'), 401],
      ['unknown path', '/no/such/endpoint', {}, 404, 'NOT_FOUND'],
    ];
  }

  async function alive() {
    const res = await post(echo, json({ data: 'still here' }, bearer('ann')));
    assert.equal(res.status, 200);
    assert.deepEqual(await res.json(), { result: { data: 'still here', uid: users.ann.uid } });
  }

  test('every service answers a 4xx with a JSON error and keeps serving', async () => {
    for (const [what, path, request, status, grpcStatus] of cases()) {
      const res = await post(path, request);
      const body = await res.text();
      assert.equal(res.status, status, `${what}: ${body}`);
      const { error } = JSON.parse(body);
      assert.ok(typeof error.message === 'string' && error.message.length > 0, what);
      if (grpcStatus) assert.equal(error.status, grpcStatus, what);
    }
    await alive();
  });

  test('an oversized body is refused, not fatal', async () => {
    const body = 'x'.repeat((32 << 20) + 1024);
    const res = await post(unary('commit'), { body, headers: bearer('ann') }).catch((e) => e);
    // The server may refuse before reading the body; a reset connection is a refusal too.
    if (!(res instanceof Error)) {
      assert.equal(res.status, 413);
      assert.match((await res.json()).error.message, /larger than 32 MiB/);
    }
    await alive();
  });
});
