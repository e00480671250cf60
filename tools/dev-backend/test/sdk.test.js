'use strict';
// Conformance against the official clients: they sign in, refresh, upload,
// insert and list against the dev backend, and parse its error answers.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { AuthClient } = require('@supabase/auth-js');
const { StorageClient } = require('@supabase/storage-js');
const { PostgrestClient } = require('@supabase/postgrest-js');
const { startBackend } = require('../testing');
const { ANON_KEY, DEMO } = require('./helpers');

let backend;

function auth() {
  const memory = new Map();
  return new AuthClient({
    url: `${backend.url}/auth/v1`,
    headers: { apikey: ANON_KEY },
    autoRefreshToken: false,
    persistSession: false,
    detectSessionInUrl: false,
    storage: {
      getItem: (k) => memory.get(k) ?? null,
      setItem: (k, v) => memory.set(k, v),
      removeItem: (k) => memory.delete(k),
    },
  });
}

const storage = (token) =>
  new StorageClient(`${backend.url}/storage/v1`, { apikey: ANON_KEY, Authorization: `Bearer ${token}` });
const rest = (token) =>
  new PostgrestClient(`${backend.url}/rest/v1`, { headers: { apikey: ANON_KEY, Authorization: `Bearer ${token}` } });

async function signIn() {
  const { data, error } = await auth().signInWithPassword(DEMO);
  assert.equal(error, null);
  return data.session;
}

before(async () => {
  // A short reuse grace, so that a reused refresh token can be seen failing.
  backend = await startBackend({ args: ['--refresh-reuse-interval', '1'] });
});

after(() => backend.stop());

test('auth-js signs in with the demo user', async () => {
  const { data, error } = await auth().signInWithPassword(DEMO);
  assert.equal(error, null);
  assert.equal(data.user.email, DEMO.email);
  assert.equal(data.session.user.id, data.user.id);
  assert.equal(data.session.token_type, 'bearer');
  assert.equal(data.session.expires_in, 3600);
});

test('auth-js parses a wrong password', async () => {
  const { data, error } = await auth().signInWithPassword({ email: DEMO.email, password: 'nope' });
  assert.equal(data.session, null);
  assert.equal(error.name, 'AuthApiError');
  assert.equal(error.status, 400);
  assert.equal(error.code, 'invalid_credentials');
  assert.equal(error.message, 'Invalid login credentials');
});

test('auth-js refreshes, and a reused token fails after the grace', async () => {
  const first = await signIn();
  const client = auth();
  const refreshed = await client.refreshSession({ refresh_token: first.refresh_token });
  assert.equal(refreshed.error, null);
  assert.notEqual(refreshed.data.session.refresh_token, first.refresh_token);
  assert.equal(refreshed.data.session.user.id, first.user.id);

  // Within the grace the old token still yields the current one.
  const again = await auth().refreshSession({ refresh_token: first.refresh_token });
  assert.equal(again.error, null);
  assert.equal(again.data.session.refresh_token, refreshed.data.session.refresh_token);

  await new Promise((r) => setTimeout(r, 1200));
  const reused = await auth().refreshSession({ refresh_token: first.refresh_token });
  assert.equal(reused.data.session, null);
  assert.equal(reused.error.status, 400);
  assert.equal(reused.error.code, 'refresh_token_already_used');
  assert.equal(reused.error.message, 'Invalid Refresh Token: Already Used');

  // Reuse ends the whole session: its newest token is refused too.
  const after = await auth().refreshSession({ refresh_token: refreshed.data.session.refresh_token });
  assert.equal(after.error.code, 'refresh_token_already_used');
});

test('auth-js parses an unknown refresh token', async () => {
  const { error } = await auth().refreshSession({ refresh_token: 'zzzzzzzzzzzz' });
  assert.equal(error.code, 'refresh_token_not_found');
  assert.equal(error.message, 'Invalid Refresh Token: Refresh Token Not Found');
});

test('storage-js uploads into the own folder and the public address serves it', async () => {
  const session = await signIn();
  const bytes = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 1, 2, 255]);
  const path = `${session.user.id}/sdk.png`;
  const bucket = storage(session.access_token).from('screenshots');
  const { data, error } = await bucket.upload(path, bytes, { contentType: 'image/png' });
  assert.equal(error, null);
  assert.equal(data.path, path);
  assert.equal(data.fullPath, `screenshots/${path}`);

  const publicUrl = bucket.getPublicUrl(path).data.publicUrl;
  assert.equal(publicUrl, `${backend.url}/storage/v1/object/public/screenshots/${path}`);
  const res = await fetch(publicUrl);
  assert.equal(res.status, 200);
  assert.equal(res.headers.get('content-type'), 'image/png');
  assert.equal(res.headers.get('cache-control'), 'max-age=3600');
  assert.ok(Buffer.from(await res.arrayBuffer()).equals(bytes));

  const dup = await bucket.upload(path, bytes, { contentType: 'image/png' });
  assert.equal(dup.error.name, 'StorageApiError');
  assert.equal(dup.error.message, 'The resource already exists');
  assert.equal(dup.error.statusCode, '409');
});

test('storage-js parses a foreign folder and an expired token', async () => {
  const session = await signIn();
  const foreign = await storage(session.access_token)
    .from('screenshots')
    .upload('00000000-0000-4000-8000-000000000000/x.png', Buffer.from('x'), { contentType: 'image/png' });
  assert.equal(foreign.data, null);
  assert.equal(foreign.error.status, 400);
  assert.equal(foreign.error.statusCode, '403');
  assert.equal(foreign.error.message, 'new row violates row-level security policy');

  const expired = (await backend.token({ email: DEMO.email, ttl: -10 })).access_token;
  const late = await storage(expired)
    .from('screenshots')
    .upload(`${session.user.id}/late.png`, Buffer.from('x'), { contentType: 'image/png' });
  assert.equal(late.error.statusCode, '403');
  assert.equal(late.error.message, '"exp" claim timestamp check failed');
});

test('postgrest-js inserts and lists the own rows newest first', async () => {
  const session = await signIn();
  const uid = session.user.id;
  const db = rest(session.access_token);
  const made = [];
  for (const at of ['2026-01-02T00:00:00+00:00', '2026-01-03T00:00:00+00:00', '2026-01-01T00:00:00+00:00']) {
    const { data, error, status } = await db
      .from('screenshots')
      .insert({
        created_at: at,
        file_url: `${uid}/x.png`,
        filename: at,
        image_url: 'https://x/y',
        source: 'desktop-snip',
        status: 'processing',
        user_id: uid,
        tags: ['urgent'],
      })
      .select();
    assert.equal(error, null);
    assert.equal(status, 201);
    assert.equal(data.length, 1);
    made.push(data[0].id);
  }
  const { data, error } = await db
    .from('screenshots')
    .select('*')
    .eq('user_id', uid)
    .order('created_at', { ascending: false })
    .limit(2);
  assert.equal(error, null);
  assert.deepEqual(
    data.map((r) => r.filename),
    ['2026-01-03T00:00:00+00:00', '2026-01-02T00:00:00+00:00'],
  );
  assert.deepEqual(
    data.map((r) => r.id),
    [made[1], made[0]],
  );
  assert.deepEqual(data[0].tags, ['urgent']);

  const { data: several, error: severalError } = await db
    .from('screenshots')
    .insert([
      { user_id: uid, filename: 'a' },
      { user_id: uid, filename: 'b', notes: 'n' },
    ])
    .select('id,filename,notes');
  assert.equal(severalError, null);
  assert.deepEqual(
    several.map((r) => [r.filename, r.notes]),
    [
      ['a', null],
      ['b', 'n'],
    ],
  );
});

test('postgrest-js parses an expired token and a refused row', async () => {
  const session = await signIn();
  const expired = (await backend.token({ email: DEMO.email, ttl: -10 })).access_token;
  const late = await rest(expired).from('screenshots').select('*').eq('user_id', session.user.id);
  assert.equal(late.status, 401);
  assert.equal(late.error.code, 'PGRST303');
  assert.equal(late.error.message, 'JWT expired');

  const refused = await rest(session.access_token)
    .from('screenshots')
    .insert({ user_id: '00000000-0000-4000-8000-000000000000', filename: 'x' });
  assert.equal(refused.status, 403);
  assert.equal(refused.error.code, '42501');

  const column = await rest(session.access_token).from('screenshots').insert({ user_id: session.user.id, colour: 'x' });
  assert.equal(column.status, 400);
  assert.equal(column.error.code, 'PGRST204');
});
