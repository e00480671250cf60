'use strict';
// The gateway, auth, storage and REST answers, each checked for status,
// body and the headers that clients rely on.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { startBackend } = require('../testing');
const { ANON_KEY, DEMO, signJwt, request } = require('./helpers');

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const COLUMNS = [
  'id',
  'user_id',
  'file_url',
  'image_url',
  'filename',
  'status',
  'source',
  'created_at',
  'tags',
  'notes',
  'user_intent',
];
const MIB = 1024 * 1024;

let backend;
const ctx = {};

function authErr(code, msg) {
  return { code: 400, error_code: code, msg };
}
function storageErr(statusCode, error, message, code) {
  return { statusCode, error, message, code };
}
function pgErr(code, message, details = null) {
  return { code, details, hint: null, message };
}
const json = [['Content-Type', 'application/json']];
const anon = [['apikey', ANON_KEY]];
const asUser = () => [
  ['Authorization', `Bearer ${ctx.token}`],
  ['apikey', ANON_KEY],
];
const represent = [['Prefer', 'return=representation']];
const row = (over = {}) => ({
  created_at: '2026-03-05T09:04:00+00:00',
  file_url: `${ctx.uid}/a.png`,
  filename: 'a.png',
  image_url: `${backend.url}/storage/v1/object/public/screenshots/${ctx.uid}/a.png`,
  source: 'desktop-snip',
  status: 'processing',
  user_id: ctx.uid,
  ...over,
});
const png = Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex');

before(async () => {
  backend = await startBackend();
  const session = await backend.token({ email: DEMO.email });
  ctx.uid = session.user.id;
  ctx.token = session.access_token;
  ctx.expired = (await backend.token({ email: DEMO.email, ttl: -60 })).access_token;
  ctx.other = (await backend.createUser('other@brivel.test', 'other-password')).id;
  ctx.refresh = session.refresh_token;
  // Three rows of the demo user, stored out of time order.
  for (const at of ['2026-03-05T09:04:00.250+00:00', '2026-03-06T10:00:00+00:00', '2026-03-04T08:00:00+00:00']) {
    const res = await request(
      backend.url,
      'POST',
      '/rest/v1/screenshots',
      [...asUser(), ...json],
      JSON.stringify(row({ created_at: at, filename: at })),
    );
    assert.equal(res.status, 201, res.text);
  }
  const up = await request(
    backend.url,
    'POST',
    `/storage/v1/object/screenshots/${ctx.uid}/existing.png`,
    [...asUser(), ['Content-Type', 'image/png']],
    png,
  );
  assert.equal(up.status, 200);
});

after(() => backend.stop());

const cases = [
  // Gateway
  {
    name: 'missing apikey',
    req: () => ['GET', '/rest/v1/screenshots', []],
    status: 401,
    body: { message: 'No API key found in request', hint: 'No `apikey` request header or url param was found.' },
    headers: { 'access-control-allow-origin': '*' },
  },
  {
    name: 'wrong apikey',
    req: () => ['GET', '/rest/v1/screenshots', [['apikey', 'not-a-key']]],
    status: 401,
    body: { message: 'Invalid API key', hint: 'Double check your Supabase `anon` or `service_role` API key.' },
    headers: { 'access-control-allow-origin': '*' },
  },
  {
    name: 'apikey signed with another secret',
    req: () => [
      'GET',
      '/rest/v1/screenshots',
      [['apikey', signJwt({ iss: 'supabase', role: 'anon' }, 'another-secret-of-at-least-32-characters')]],
    ],
    status: 401,
    body: { message: 'Invalid API key', hint: 'Double check your Supabase `anon` or `service_role` API key.' },
  },
  {
    name: 'user access token is no apikey',
    req: () => [
      'POST',
      '/auth/v1/token?grant_type=password',
      [['apikey', ctx.token], ...json],
      JSON.stringify({ email: DEMO.email, password: DEMO.password }),
    ],
    status: 401,
    body: { message: 'Invalid API key', hint: 'Double check your Supabase `anon` or `service_role` API key.' },
  },
  {
    name: 'apikey as url parameter',
    req: () => ['GET', `/rest/v1/screenshots?apikey=${ANON_KEY}`, []],
    status: 200,
    body: [],
  },
  {
    name: 'preflight before any key check',
    req: () => [
      'OPTIONS',
      '/auth/v1/token?grant_type=password',
      [
        ['Origin', 'brivel://localhost'],
        ['Access-Control-Request-Method', 'POST'],
        ['Access-Control-Request-Headers', 'apikey,content-type'],
      ],
    ],
    status: 200,
    text: '',
    headers: {
      'access-control-allow-origin': '*',
      'access-control-allow-headers': 'apikey,content-type',
      'access-control-allow-methods': 'GET,HEAD,PUT,PATCH,POST,DELETE,OPTIONS,TRACE,CONNECT',
    },
  },
  {
    name: 'no Authorization acts as the anonymous key',
    req: () => ['GET', `/rest/v1/screenshots?user_id=eq.${ctx.uid}`, anon],
    status: 200,
    body: [],
  },
  {
    name: 'unknown route',
    req: () => ['GET', '/functions/v1/x', anon],
    status: 404,
    body: { message: 'no Route matched with those values' },
    headers: { 'access-control-allow-origin': '*' },
  },
  {
    name: 'dashboard page needs no key',
    req: () => ['GET', '/dashboard', []],
    status: 200,
    check: (res) => {
      assert.match(res.headers['content-type'], /^text\/html/);
      assert.match(res.text, /<title>Brivel Dashboard<\/title>/);
    },
  },
  {
    name: 'sign-up page needs no key',
    req: () => ['GET', '/auth/signup', []],
    status: 200,
    check: (res) => assert.match(res.text, /^<!doctype html>/),
  },

  // Auth
  {
    name: 'password grant',
    req: () => [
      'POST',
      '/auth/v1/token?grant_type=password',
      [...json, ...anon],
      JSON.stringify({ email: DEMO.email, password: DEMO.password }),
    ],
    status: 200,
    check: (res) => {
      const b = res.json;
      assert.deepEqual(Object.keys(b), [
        'access_token',
        'token_type',
        'expires_in',
        'expires_at',
        'refresh_token',
        'user',
      ]);
      assert.equal(b.token_type, 'bearer');
      assert.equal(b.expires_in, 3600);
      assert.ok(Math.abs(b.expires_at - (Date.now() / 1000 + 3600)) < 30);
      assert.ok(b.refresh_token.length >= 12);
      assert.deepEqual(Object.keys(b.user), [
        'id',
        'aud',
        'role',
        'email',
        'email_confirmed_at',
        'phone',
        'confirmed_at',
        'last_sign_in_at',
        'app_metadata',
        'user_metadata',
        'identities',
        'created_at',
        'updated_at',
        'is_anonymous',
      ]);
      assert.equal(b.user.id, ctx.uid);
      assert.equal(b.user.email, DEMO.email);
      assert.deepEqual(b.user.app_metadata, { provider: 'email', providers: ['email'] });
      for (const k of ['email_confirmed_at', 'confirmed_at', 'last_sign_in_at', 'created_at', 'updated_at']) {
        assert.match(b.user[k], /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z$/);
      }
      const claims = JSON.parse(Buffer.from(b.access_token.split('.')[1], 'base64url'));
      assert.deepEqual(Object.keys(claims), [
        'iss',
        'sub',
        'aud',
        'exp',
        'iat',
        'email',
        'phone',
        'app_metadata',
        'user_metadata',
        'role',
        'aal',
        'amr',
        'session_id',
        'is_anonymous',
      ]);
      assert.equal(claims.iss, `${backend.url}/auth/v1`);
      assert.equal(claims.sub, ctx.uid);
      assert.equal(claims.role, 'authenticated');
      assert.equal(claims.exp - claims.iat, 3600);
      assert.equal(b.access_token, signJwt(claims));
    },
  },
  {
    name: 'e-mail is matched without regard to case',
    req: () => [
      'POST',
      '/auth/v1/token?grant_type=password',
      [...json, ...anon],
      JSON.stringify({ email: 'Demo@Brivel.Test', password: DEMO.password }),
    ],
    status: 200,
    check: (res) => assert.equal(res.json.user.id, ctx.uid),
  },
  {
    name: 'wrong password',
    req: () => [
      'POST',
      '/auth/v1/token?grant_type=password',
      [...json, ...anon],
      JSON.stringify({ email: DEMO.email, password: 'wrong' }),
    ],
    status: 400,
    body: authErr('invalid_credentials', 'Invalid login credentials'),
    headers: { 'x-sb-error-code': 'invalid_credentials', 'access-control-allow-origin': '*' },
    absent: ['x-supabase-api-version'],
  },
  {
    name: 'unknown user',
    req: () => [
      'POST',
      '/auth/v1/token?grant_type=password',
      [...json, ...anon],
      JSON.stringify({ email: 'nobody@brivel.test', password: DEMO.password }),
    ],
    status: 400,
    body: authErr('invalid_credentials', 'Invalid login credentials'),
  },
  {
    name: 'wrong password, versioned client',
    req: () => [
      'POST',
      '/auth/v1/token?grant_type=password',
      [...json, ...anon, ['X-Supabase-Api-Version', '2024-01-01']],
      JSON.stringify({ email: DEMO.email, password: 'wrong' }),
    ],
    status: 400,
    body: { code: 'invalid_credentials', message: 'Invalid login credentials' },
    headers: { 'x-sb-error-code': 'invalid_credentials', 'x-supabase-api-version': '2024-01-01' },
  },
  {
    name: 'version older than any known gets the unversioned shape',
    req: () => [
      'POST',
      '/auth/v1/token?grant_type=password',
      [...json, ...anon, ['X-Supabase-Api-Version', '2023-06-01']],
      JSON.stringify({ email: DEMO.email, password: 'wrong' }),
    ],
    status: 400,
    body: authErr('invalid_credentials', 'Invalid login credentials'),
  },
  {
    name: 'no email',
    req: () => ['POST', '/auth/v1/token?grant_type=password', [...json, ...anon], JSON.stringify({ password: 'x' })],
    status: 400,
    body: authErr('validation_failed', 'missing email or phone'),
    headers: { 'x-sb-error-code': 'validation_failed' },
  },
  {
    name: 'body not JSON',
    req: () => ['POST', '/auth/v1/token?grant_type=password', [...json, ...anon], 'email=demo'],
    status: 400,
    check: (res) => {
      assert.equal(res.json.code, 400);
      assert.equal(res.json.error_code, 'bad_json');
      assert.match(res.json.msg, /^Could not parse request body as JSON: ./);
      assert.equal(res.headers['x-sb-error-code'], 'bad_json');
    },
  },
  {
    name: 'refresh token unknown',
    req: () => [
      'POST',
      '/auth/v1/token?grant_type=refresh_token',
      [...json, ...anon],
      JSON.stringify({ refresh_token: 'abcdefghijkl' }),
    ],
    status: 400,
    body: authErr('refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found'),
  },
  {
    name: 'refresh token shorter than 12',
    req: () => [
      'POST',
      '/auth/v1/token?grant_type=refresh_token',
      [...json, ...anon],
      JSON.stringify({ refresh_token: 'abcdefghijk' }),
    ],
    status: 400,
    body: authErr('validation_failed', 'Refresh token is not valid'),
  },
  {
    name: 'refresh token empty',
    req: () => ['POST', '/auth/v1/token?grant_type=refresh_token', [...json, ...anon], JSON.stringify({})],
    status: 400,
    body: authErr('validation_failed', 'Refresh token is not valid'),
  },
  {
    name: 'refresh grant',
    req: () => [
      'POST',
      '/auth/v1/token?grant_type=refresh_token',
      [...json, ...anon],
      JSON.stringify({ refresh_token: ctx.refresh }),
    ],
    status: 200,
    check: (res) => {
      assert.equal(res.json.user.id, ctx.uid);
      assert.notEqual(res.json.refresh_token, ctx.refresh);
      assert.ok(res.json.refresh_token.length >= 12);
    },
  },
  {
    name: 'unknown grant type',
    req: () => ['POST', '/auth/v1/token?grant_type=magic', [...json, ...anon], '{}'],
    status: 400,
    body: authErr('invalid_credentials', 'unsupported_grant_type'),
  },

  // Storage
  {
    name: 'upload into the own folder',
    req: () => [
      'POST',
      `/storage/v1/object/screenshots/${ctx.uid}/new.png`,
      [...asUser(), ['Content-Type', 'image/png']],
      png,
    ],
    status: 200,
    check: (res) => {
      assert.deepEqual(Object.keys(res.json), ['Id', 'Key']);
      assert.match(res.json.Id, UUID);
      assert.equal(res.json.Key, `screenshots/${ctx.uid}/new.png`);
    },
  },
  {
    name: 'upload with the anonymous key as bearer',
    req: () => [
      'POST',
      `/storage/v1/object/screenshots/${ctx.uid}/anon.png`,
      [['Authorization', `Bearer ${ANON_KEY}`], ['Content-Type', 'image/png'], ...anon],
      png,
    ],
    status: 400,
    body: storageErr('403', 'Unauthorized', 'new row violates row-level security policy', 'AccessDenied'),
    headers: { 'access-control-allow-origin': '*' },
  },
  {
    name: 'upload without Authorization',
    req: () => [
      'POST',
      `/storage/v1/object/screenshots/${ctx.uid}/noauth.png`,
      [['Content-Type', 'image/png'], ...anon],
      png,
    ],
    status: 400,
    body: storageErr('403', 'Unauthorized', 'new row violates row-level security policy', 'AccessDenied'),
  },
  {
    name: 'upload into a foreign folder',
    req: () => [
      'POST',
      `/storage/v1/object/screenshots/${ctx.other}/x.png`,
      [...asUser(), ['Content-Type', 'image/png']],
      png,
    ],
    status: 400,
    body: storageErr('403', 'Unauthorized', 'new row violates row-level security policy', 'AccessDenied'),
  },
  {
    name: 'upload at the bucket root',
    req: () => ['POST', '/storage/v1/object/screenshots/x.png', [...asUser(), ['Content-Type', 'image/png']], png],
    status: 400,
    body: storageErr('403', 'Unauthorized', 'new row violates row-level security policy', 'AccessDenied'),
  },
  {
    name: 'duplicate upload',
    req: () => [
      'POST',
      `/storage/v1/object/screenshots/${ctx.uid}/existing.png`,
      [...asUser(), ['Content-Type', 'image/png']],
      png,
    ],
    status: 400,
    body: storageErr('409', 'Duplicate', 'The resource already exists', 'KeyAlreadyExists'),
  },
  {
    name: 'unknown bucket',
    req: () => [
      'POST',
      `/storage/v1/object/avatars/${ctx.uid}/x.png`,
      [...asUser(), ['Content-Type', 'image/png']],
      png,
    ],
    status: 400,
    body: storageErr('404', 'Bucket not found', 'Bucket not found', 'NoSuchBucket'),
  },
  {
    name: 'key with a character outside the allowed set',
    req: () => [
      'POST',
      `/storage/v1/object/screenshots/${ctx.uid}/a%25b.png`,
      [...asUser(), ['Content-Type', 'image/png']],
      png,
    ],
    status: 400,
    body: () => storageErr('400', 'InvalidKey', `Invalid key: ${ctx.uid}/a%b.png`, 'InvalidKey'),
  },
  {
    name: 'key with a non-ASCII letter',
    req: () => [
      'POST',
      `/storage/v1/object/screenshots/${ctx.uid}/%C3%A9.png`,
      [...asUser(), ['Content-Type', 'image/png']],
      png,
    ],
    status: 400,
    body: () => storageErr('400', 'InvalidKey', `Invalid key: ${ctx.uid}/\u00e9.png`, 'InvalidKey'),
  },
  {
    name: 'percent-encoded key is stored decoded',
    req: () => [
      'POST',
      `/storage/v1/object/screenshots/${ctx.uid}/two%20words.png`,
      [...asUser(), ['Content-Type', 'image/png']],
      png,
    ],
    status: 200,
    check: (res) => assert.equal(res.json.Key, `screenshots/${ctx.uid}/two words.png`),
  },
  {
    name: 'object over 50 MiB',
    req: () => [
      'POST',
      `/storage/v1/object/screenshots/${ctx.uid}/big.png`,
      [...asUser(), ['Content-Type', 'image/png']],
      Buffer.alloc(50 * MIB + 1),
    ],
    status: 400,
    body: storageErr('413', 'Payload too large', 'The object exceeded the maximum allowed size', 'EntityTooLarge'),
  },
  {
    name: 'upload with an expired token',
    req: () => [
      'POST',
      `/storage/v1/object/screenshots/${ctx.uid}/late.png`,
      [['Authorization', `Bearer ${ctx.expired}`], ['Content-Type', 'image/png'], ...anon],
      png,
    ],
    status: 400,
    body: storageErr('403', 'Unauthorized', '"exp" claim timestamp check failed', 'AccessDenied'),
  },
  {
    name: 'empty object',
    req: () => [
      'POST',
      `/storage/v1/object/screenshots/${ctx.uid}/empty.png`,
      [...asUser(), ['Content-Type', 'image/png']],
      Buffer.alloc(0),
    ],
    status: 200,
  },
  {
    name: 'public read without any key',
    req: () => ['GET', `/storage/v1/object/public/screenshots/${ctx.uid}/existing.png`, []],
    status: 200,
    check: (res) => {
      assert.ok(res.body.equals(png));
      assert.equal(res.headers['content-type'], 'image/png');
      assert.equal(res.headers['content-length'], String(png.length));
      assert.equal(res.headers['cache-control'], 'no-cache');
      assert.equal(res.headers.etag, `"${crypto.createHash('md5').update(png).digest('hex')}"`);
      assert.ok(!Number.isNaN(Date.parse(res.headers['last-modified'])));
      assert.equal(res.headers['access-control-allow-origin'], '*');
    },
  },
  {
    name: 'public read of a missing object',
    req: () => ['GET', `/storage/v1/object/public/screenshots/${ctx.uid}/none.png`, []],
    status: 400,
    body: storageErr('404', 'not_found', 'Object not found', 'NoSuchKey'),
  },

  // REST
  {
    name: 'insert with representation',
    req: () => [
      'POST',
      '/rest/v1/screenshots',
      [...asUser(), ...json, ...represent],
      JSON.stringify(row({ notes: 'say "hi"\nthere', tags: ['urgent', 'review'] })),
    ],
    status: 201,
    headers: {
      'content-type': 'application/json; charset=utf-8',
      'content-range': '*/*',
      'preference-applied': 'return=representation',
    },
    check: (res) => {
      assert.equal(res.json.length, 1);
      const [r] = res.json;
      assert.deepEqual(Object.keys(r), COLUMNS);
      assert.match(r.id, UUID);
      assert.deepEqual(r, {
        ...row({ notes: 'say "hi"\nthere', tags: ['urgent', 'review'] }),
        id: r.id,
        user_intent: null,
      });
    },
  },
  {
    name: 'insert without Prefer',
    req: () => ['POST', '/rest/v1/screenshots', [...asUser(), ...json], JSON.stringify(row({ filename: 'minimal' }))],
    status: 201,
    text: '',
  },
  {
    name: 'list newest first',
    req: () => ['GET', `/rest/v1/screenshots?user_id=eq.${ctx.uid}&order=created_at.desc&limit=2`, asUser()],
    status: 200,
    headers: { 'content-range': '0-1/*', 'content-type': 'application/json; charset=utf-8' },
    check: (res) => {
      assert.deepEqual(
        res.json.map((r) => r.created_at),
        ['2026-03-06T10:00:00+00:00', '2026-03-05T09:04:00.250+00:00'],
      );
      assert.deepEqual(Object.keys(res.json[0]), COLUMNS);
    },
  },
  {
    name: 'list with limit 0',
    req: () => ['GET', `/rest/v1/screenshots?user_id=eq.${ctx.uid}&order=created_at.desc&limit=0`, asUser()],
    status: 200,
    body: [],
    headers: { 'content-range': '*/*' },
  },
  {
    name: 'bad signature',
    req: () => [
      'GET',
      '/rest/v1/screenshots',
      [['Authorization', `Bearer ${signJwt({ sub: ctx.uid, role: 'authenticated' }, 'x'.repeat(40))}`], ...anon],
    ],
    status: 401,
    body: pgErr('PGRST301', 'No suitable key or wrong key type'),
    headers: {
      'www-authenticate': 'Bearer error="invalid_token", error_description="No suitable key or wrong key type"',
    },
  },
  {
    name: 'malformed token',
    req: () => ['GET', '/rest/v1/screenshots', [['Authorization', 'Bearer abc.def'], ...anon]],
    status: 401,
    body: pgErr('PGRST301', 'Expected 3 parts in JWT; got 2'),
    headers: { 'www-authenticate': 'Bearer error="invalid_token", error_description="Expected 3 parts in JWT; got 2"' },
  },
  {
    name: 'expired token',
    req: () => [
      'POST',
      '/rest/v1/screenshots',
      [['Authorization', `Bearer ${ctx.expired}`], ...anon, ...json, ...represent],
      JSON.stringify(row()),
    ],
    status: 401,
    body: pgErr('PGRST303', 'JWT expired'),
    headers: { 'www-authenticate': 'Bearer error="invalid_token", error_description="JWT expired"' },
  },
  {
    name: 'row for another user',
    req: () => ['POST', '/rest/v1/screenshots', [...asUser(), ...json], JSON.stringify(row({ user_id: ctx.other }))],
    status: 403,
    body: pgErr('42501', 'new row violates row-level security policy for table "screenshots"'),
  },
  {
    name: 'row inserted with the anonymous key',
    req: () => ['POST', '/rest/v1/screenshots', [...anon, ...json], JSON.stringify(row())],
    status: 401,
    body: pgErr('42501', 'new row violates row-level security policy for table "screenshots"'),
  },
  {
    name: 'unknown insert column',
    req: () => ['POST', '/rest/v1/screenshots', [...asUser(), ...json], JSON.stringify(row({ x: 1 }))],
    status: 400,
    body: pgErr('PGRST204', "Could not find the 'x' column of 'screenshots' in the schema cache"),
  },
  {
    name: 'unknown filter column',
    req: () => ['GET', '/rest/v1/screenshots?x=eq.1', asUser()],
    status: 400,
    body: pgErr('42703', 'column screenshots.x does not exist'),
  },
  {
    name: 'unknown order column',
    req: () => ['GET', '/rest/v1/screenshots?order=x.desc', asUser()],
    status: 400,
    body: pgErr('42703', 'column screenshots.x does not exist'),
  },
  {
    name: 'bad filter syntax',
    req: () => ['GET', `/rest/v1/screenshots?user_id=eqX`, asUser()],
    status: 400,
    body: pgErr('PGRST100', '"failed to parse filter (eqX)" (line 1, column 1)'),
  },
  {
    name: 'invalid JSON body',
    req: () => ['POST', '/rest/v1/screenshots', [...asUser(), ...json], '{"user_id":'],
    status: 400,
    body: pgErr('PGRST102', 'Empty or invalid json'),
  },
  {
    name: 'unknown table',
    req: () => ['GET', '/rest/v1/captures', asUser()],
    status: 404,
    body: pgErr('PGRST205', "Could not find the table 'public.captures' in the schema cache"),
  },
];

for (const c of cases) {
  test(c.name, async () => {
    const [method, path, headers, body] = c.req();
    const res = await request(backend.url, method, path, headers, body);
    assert.equal(res.status, c.status, res.text);
    if (c.body !== undefined) assert.deepEqual(res.json, typeof c.body === 'function' ? c.body() : c.body);
    if (c.text !== undefined) assert.equal(res.text, c.text);
    for (const [k, v] of Object.entries(c.headers || {})) assert.equal(res.headers[k], v, k);
    for (const k of c.absent || []) assert.equal(res.headers[k], undefined, k);
    if (c.check) c.check(res);
  });
}
