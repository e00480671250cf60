'use strict';
// Two users: neither lists, inserts nor uploads into the other's data.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBackend } = require('../testing');
const { ANON_KEY, DEMO, request } = require('./helpers');

let backend;
const a = {};
const b = {};

const headersOf = (who, more = []) => [['Authorization', `Bearer ${who.token}`], ['apikey', ANON_KEY], ...more];
const json = [['Content-Type', 'application/json']];

async function insert(who, userId, filename) {
  return request(
    backend.url,
    'POST',
    '/rest/v1/screenshots',
    headersOf(who, [...json, ['Prefer', 'return=representation']]),
    JSON.stringify({ user_id: userId, filename, created_at: new Date().toISOString() }),
  );
}

async function list(who, query) {
  const res = await request(backend.url, 'GET', `/rest/v1/screenshots?${query}`, headersOf(who));
  assert.equal(res.status, 200, res.text);
  return res.json;
}

before(async () => {
  backend = await startBackend();
  const sa = await backend.token({ email: DEMO.email });
  Object.assign(a, { id: sa.user.id, token: sa.access_token });
  const created = await backend.createUser('b@brivel.test', 'b-password-1');
  const sb = await backend.token({ user_id: created.id });
  Object.assign(b, { id: created.id, token: sb.access_token });
  assert.equal((await insert(a, a.id, 'a1')).status, 201);
  assert.equal((await insert(a, a.id, 'a2')).status, 201);
  assert.equal((await insert(b, b.id, 'b1')).status, 201);
  const up = await request(
    backend.url,
    'POST',
    `/storage/v1/object/screenshots/${a.id}/a.png`,
    headersOf(a, [['Content-Type', 'image/png']]),
    Buffer.from('bytes of A'),
  );
  assert.equal(up.status, 200);
});

after(() => backend.stop());

test("B lists none of A's rows, even when asking for them", async () => {
  assert.deepEqual(await list(b, `user_id=eq.${a.id}&order=created_at.desc&limit=5`), []);
  assert.deepEqual(
    (await list(b, 'order=created_at.desc')).map((r) => r.filename),
    ['b1'],
  );
  assert.deepEqual(await list(b, `user_id=neq.${b.id}`), []);
  assert.deepEqual(
    (await list(a, `user_id=eq.${a.id}&order=created_at.desc&limit=5`)).map((r) => r.filename),
    ['a2', 'a1'],
  );
});

test('B cannot insert a row for A', async () => {
  const res = await insert(b, a.id, 'forged');
  assert.equal(res.status, 403);
  assert.equal(res.json.code, '42501');
  // A batch with one foreign row stores none of its rows.
  const batch = await request(
    backend.url,
    'POST',
    '/rest/v1/screenshots',
    headersOf(b, json),
    JSON.stringify([
      { user_id: b.id, filename: 'ok' },
      { user_id: a.id, filename: 'forged' },
    ]),
  );
  assert.equal(batch.status, 403);
  const stored = await backend.rows();
  assert.deepEqual(stored.map((r) => r.filename).sort(), ['a1', 'a2', 'b1']);
});

test("B cannot upload into A's folder, nor replace A's object", async () => {
  const res = await request(
    backend.url,
    'POST',
    `/storage/v1/object/screenshots/${a.id}/b.png`,
    headersOf(b, [['Content-Type', 'image/png']]),
    Buffer.from('bytes of B'),
  );
  assert.equal(res.status, 400);
  assert.equal(res.json.code, 'AccessDenied');
  const upsert = await request(
    backend.url,
    'POST',
    `/storage/v1/object/screenshots/${a.id}/a.png`,
    headersOf(b, [
      ['Content-Type', 'image/png'],
      ['x-upsert', 'true'],
    ]),
    Buffer.from('bytes of B'),
  );
  assert.equal(upsert.status, 400);
  assert.equal(upsert.json.code, 'AccessDenied');

  assert.deepEqual(
    (await backend.objects()).map((o) => o.key),
    [`${a.id}/a.png`],
  );
  const read = await request(backend.url, 'GET', `/storage/v1/object/public/screenshots/${a.id}/a.png`, []);
  assert.equal(read.text, 'bytes of A');
});
