'use strict';
// The control port: injected answers, the request log, and direct access to
// users, tokens, rows and objects.
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const https = require('node:https');
const { startBackend } = require('../testing');
const { ANON_KEY, DEMO, request, decodeJwt } = require('./helpers');

let backend;
const anon = [['apikey', ANON_KEY]];
const list = () => request(backend.url, 'GET', '/rest/v1/screenshots', anon);

before(async () => {
  backend = await startBackend({ ttl: 120 });
});
beforeEach(() => backend.reset());
after(() => backend.stop());

test('an injected answer replaces the next count matching requests, then the real one returns', async () => {
  await backend.inject({ path: '/rest/v1/screenshots', count: 2, status: 503, body: { message: 'down' } });
  for (let i = 0; i < 2; i++) {
    const res = await list();
    assert.equal(res.status, 503);
    assert.deepEqual(res.json, { message: 'down' });
    assert.equal(res.headers['access-control-allow-origin'], '*');
    assert.equal(res.headers['content-type'], 'application/json; charset=utf-8');
  }
  assert.equal((await list()).status, 200);
});

test('an injection matches by method and by path prefix', async () => {
  await backend.inject({
    method: 'post',
    path: '/storage/v1/object/screenshots',
    status: 500,
    body: 'text body',
    headers: { 'X-Why': 'injected' },
  });
  assert.equal((await request(backend.url, 'GET', '/storage/v1/object/public/screenshots/x/y.png', [])).status, 400);
  assert.equal((await list()).status, 200);
  const res = await request(backend.url, 'POST', '/storage/v1/object/screenshots/u/any.png', anon, 'x');
  assert.equal(res.status, 500);
  assert.equal(res.text, 'text body');
  assert.equal(res.headers['x-why'], 'injected');
});

test('an injection without a method leaves CORS preflights alone', async () => {
  await backend.inject({ path: '/auth/v1/token', status: 500, body: {} });
  const preflight = await request(backend.url, 'OPTIONS', '/auth/v1/token?grant_type=password', [
    ['Origin', 'brivel://localhost'],
    ['Access-Control-Request-Method', 'POST'],
  ]);
  assert.equal(preflight.status, 200);
  const res = await request(backend.url, 'POST', '/auth/v1/token?grant_type=password', anon, '{}');
  assert.equal(res.status, 500);
});

test('a delay alone answers late but normally', async () => {
  await backend.inject({ path: '/rest/v1/screenshots', delayMs: 700 });
  const order = [];
  const slow = list().then((res) => order.push(['slow', res.status]));
  await request(backend.url, 'GET', '/dashboard', []).then((res) => order.push(['fast', res.status]));
  await slow;
  assert.deepEqual(order, [
    ['fast', 200],
    ['slow', 200],
  ]);
});

test('drop closes the connection without an answer', async () => {
  await backend.inject({ path: '/rest/v1/screenshots', drop: true });
  await assert.rejects(list(), (err) =>
    ['ECONNRESET', 'socket hang up'].some((s) => String(err.code || err.message).includes(s)),
  );
  assert.equal((await list()).status, 200);
});

test('dropAnswer stores the row and then closes the connection without an answer', async () => {
  const session = await backend.token({ email: DEMO.email });
  const auth = [['Authorization', `Bearer ${session.access_token}`], ...anon];
  const before = (await backend.rows(session.user.id)).length;
  await backend.inject({ method: 'POST', path: '/rest/v1/screenshots', dropAnswer: true });
  await assert.rejects(
    request(backend.url, 'POST', '/rest/v1/screenshots', auth, JSON.stringify({ user_id: session.user.id })),
    (err) => ['ECONNRESET', 'socket hang up'].some((s) => String(err.code || err.message).includes(s)),
  );
  assert.equal((await backend.rows(session.user.id)).length, before + 1);
});

test('stream sends head, the fill bytes in timed pieces and tail, without a length', async () => {
  await backend.inject({
    path: '/rest/v1/screenshots',
    status: 201,
    stream: { head: '[', bytes: 5, chunk: 2, everyMs: 50, tail: ']', fill: ' ' },
  });
  const start = Date.now();
  const res = await list();
  assert.ok(Date.now() - start >= 100);
  assert.equal(res.status, 201);
  assert.equal(res.text, '[     ]');
  assert.equal(res.headers['content-length'], undefined);
  assert.equal(res.headers['transfer-encoding'], 'chunked');
  for (const stream of [{}, { bytes: 1, fill: 'ab' }, { bytes: 1, chunk: 0 }, { bytes: 2 ** 31 }]) {
    const bad = await fetch(`${backend.control}/inject`, {
      method: 'POST',
      body: JSON.stringify({ path: '/x', stream }),
    });
    assert.equal(bad.status, 400, JSON.stringify(stream));
  }
});

test('silent never answers', async () => {
  await backend.inject({ path: '/rest/v1/screenshots', silent: true });
  const url = new URL('/rest/v1/screenshots', backend.url);
  let answered = false;
  const req = https.request(url, { headers: { apikey: ANON_KEY } }, () => {
    answered = true;
  });
  const closed = new Promise((resolve) => req.on('error', resolve));
  req.end();
  // Later requests are served while the silent one waits.
  assert.equal((await list()).status, 200);
  assert.equal((await list()).status, 200);
  assert.equal(answered, false);
  req.destroy();
  await closed;
});

test('the request log keeps method, path, headers in wire order with their case, and the body', async () => {
  const bytes = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0xff, 0x00, 0xfe]);
  await request(
    backend.url,
    'POST',
    '/storage/v1/object/screenshots/u/x.png?a=1',
    [
      ['Authorization', 'Bearer abc'],
      ['Content-Type', 'image/png'],
      ['apikey', ANON_KEY],
    ],
    bytes,
  );
  await request(
    backend.url,
    'POST',
    '/rest/v1/screenshots',
    [
      ['X-Mixed-Case', 'v'],
      ['apikey', ANON_KEY],
    ],
    '{"é":"ü"}',
  );
  const log = await backend.requests();
  assert.equal(log.length, 2);
  assert.equal(log[0].method, 'POST');
  assert.equal(log[0].path, '/storage/v1/object/screenshots/u/x.png?a=1');
  assert.deepEqual(log[0].headers, [
    ['Host', new URL(backend.url).host],
    ['Authorization', 'Bearer abc'],
    ['Content-Type', 'image/png'],
    ['apikey', ANON_KEY],
    ['Content-Length', '7'],
    ['Connection', 'close'],
  ]);
  assert.equal(log[0].encoding, 'base64');
  assert.ok(Buffer.from(log[0].body, 'base64').equals(bytes));
  assert.equal(log[0].size, 7);
  assert.equal(log[1].encoding, 'utf8');
  assert.equal(log[1].body, '{"é":"ü"}');
  assert.deepEqual(log[1].headers[1], ['X-Mixed-Case', 'v']);
});

test('reset clears the log and the injections but not the data', async () => {
  const session = await backend.token({ email: DEMO.email });
  await request(
    backend.url,
    'POST',
    '/rest/v1/screenshots',
    [['Authorization', `Bearer ${session.access_token}`], ...anon],
    JSON.stringify({ user_id: session.user.id }),
  );
  await backend.inject({ path: '/rest/v1/screenshots', status: 500 });
  await backend.reset();
  assert.deepEqual(await backend.requests(), []);
  assert.equal((await list()).status, 200);
  assert.equal((await backend.rows(session.user.id)).length >= 1, true);
});

test('users created on the control port sign in with their password', async () => {
  const made = await backend.createUser('new@brivel.test', 'pw-of-new-user');
  assert.deepEqual(Object.keys(made), ['id', 'email']);
  const res = await request(
    backend.url,
    'POST',
    '/auth/v1/token?grant_type=password',
    anon,
    JSON.stringify({ email: 'new@brivel.test', password: 'pw-of-new-user' }),
  );
  assert.equal(res.status, 200);
  assert.equal(res.json.user.id, made.id);
  await assert.rejects(backend.createUser('new@brivel.test', 'other'), /409/);
});

test('tokens from the control port, also already expired ones', async () => {
  const fresh = await backend.token({ email: DEMO.email });
  const claims = decodeJwt(fresh.access_token);
  assert.equal(claims.exp - claims.iat, 120);
  assert.equal(fresh.user.email, DEMO.email);
  const expired = await backend.token({ user_id: fresh.user.id, ttl: -5 });
  const res = await request(backend.url, 'GET', '/rest/v1/screenshots', [
    ['Authorization', `Bearer ${expired.access_token}`],
    ...anon,
  ]);
  assert.equal(res.status, 401);
  assert.equal(res.json.code, 'PGRST303');
  await assert.rejects(backend.token({ email: 'nobody@brivel.test' }), /404/);
});

test('rows and objects read back what was stored', async () => {
  const session = await backend.token({ email: DEMO.email });
  const uid = session.user.id;
  const auth = [['Authorization', `Bearer ${session.access_token}`], ...anon];
  const bytes = crypto.randomBytes(1000);
  const key = `${uid}/${crypto.randomUUID()}.png`;
  assert.equal(
    (
      await request(
        backend.url,
        'POST',
        `/storage/v1/object/screenshots/${key}`,
        [...auth, ['Content-Type', 'image/png']],
        bytes,
      )
    ).status,
    200,
  );
  const ins = await request(
    backend.url,
    'POST',
    '/rest/v1/screenshots',
    [...auth, ['Prefer', 'return=representation']],
    JSON.stringify({ user_id: uid, file_url: key, tags: ['a'] }),
  );
  const objects = await backend.objects();
  const o = objects.find((x) => x.key === key);
  assert.equal(o.bucket, 'screenshots');
  assert.equal(o.content_type, 'image/png');
  assert.equal(o.size, 1000);
  assert.equal(o.sha256, crypto.createHash('sha256').update(bytes).digest('hex'));
  const rows = await backend.rows(uid);
  assert.deepEqual(
    rows.find((r) => r.id === ins.json[0].id),
    ins.json[0],
  );
});

test('the control port answers bad input with 400', async () => {
  for (const [route, body] of [
    ['/inject', { count: 1 }],
    ['/inject', { path: '/x', count: 0 }],
    ['/users', { email: 'x' }],
    ['/token', {}],
  ]) {
    const res = await fetch(backend.control + route, { method: 'POST', body: JSON.stringify(body) });
    assert.equal(res.status, 400, route);
  }
  assert.equal(new URL(backend.control).hostname, '127.0.0.1');
});
