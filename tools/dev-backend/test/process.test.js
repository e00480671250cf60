'use strict';
// The program as scripts start it: its ready line, its stop on SIGTERM, its
// data folder across restarts, its settings and its refusals to start.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');
const { startBackend } = require('../testing');
const { ANON_KEY, DEMO, signJwt, request } = require('./helpers');

const ENTRY = path.join(__dirname, '..', 'index.js');

function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'brivel-backend-test-'));
}

// Runs the program to its end (for the cases where it must refuse to start).
function run(args) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [ENTRY, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => {
      stdout += d;
    });
    child.stderr.on('data', (d) => {
      stderr += d;
    });
    child.on('exit', (code) => resolve({ code, stdout, stderr }));
  });
}

test('prints its ready line, writes the ready file, and stops with 0 on SIGTERM', async () => {
  const dir = tempDir();
  const readyFile = path.join(dir, 'ready.json');
  const child = spawn(
    process.execPath,
    [ENTRY, '--data', path.join(dir, 'data'), '--port', '0', '--control-port', '0', '--ready-file', readyFile],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  const line = await new Promise((resolve) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.split('\n')[0]);
    });
  });
  const m = /^READY (\{.*\})$/.exec(line);
  assert.ok(m, line);
  const ready = JSON.parse(m[1]);
  assert.match(ready.url, /^https:\/\/localhost:\d+$/);
  assert.match(ready.control, /^http:\/\/127\.0\.0\.1:\d+$/);
  assert.deepEqual(JSON.parse(fs.readFileSync(readyFile, 'utf8')), ready);

  // An idle keep-alive connection must not hold the stop up.
  assert.equal((await request(ready.url, 'GET', '/dashboard', [])).status, 200);
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  child.kill('SIGTERM');
  assert.deepEqual(await exited, { code: 0, signal: null });
  fs.rmSync(dir, { recursive: true, force: true });
});

test('keeps its data across restarts and seeds the demo user only once', async () => {
  const dataDir = tempDir();
  let backend = await startBackend({ dataDir });
  const signIn = await request(
    backend.url,
    'POST',
    '/auth/v1/token?grant_type=password',
    [['apikey', ANON_KEY]],
    JSON.stringify(DEMO),
  );
  assert.equal(signIn.status, 200);
  const uid = signIn.json.user.id;
  assert.equal(
    (
      await request(
        backend.url,
        'POST',
        '/rest/v1/screenshots',
        [
          ['Authorization', `Bearer ${signIn.json.access_token}`],
          ['apikey', ANON_KEY],
        ],
        JSON.stringify({ user_id: uid, filename: 'kept' }),
      )
    ).status,
    201,
  );
  await backend.stop();

  backend = await startBackend({ dataDir });
  try {
    const refreshed = await request(
      backend.url,
      'POST',
      '/auth/v1/token?grant_type=refresh_token',
      [['apikey', ANON_KEY]],
      JSON.stringify({ refresh_token: signIn.json.refresh_token }),
    );
    assert.equal(refreshed.status, 200);
    assert.equal(refreshed.json.user.id, uid);
    const rows = await request(backend.url, 'GET', `/rest/v1/screenshots?user_id=eq.${uid}`, [
      ['Authorization', `Bearer ${refreshed.json.access_token}`],
      ['apikey', ANON_KEY],
    ]);
    assert.deepEqual(
      rows.json.map((r) => r.filename),
      ['kept'],
    );
    await assert.rejects(backend.createUser(DEMO.email, 'x'), /409/);
  } finally {
    await backend.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

test('the data folder holds no password or refresh token in clear', async () => {
  const dataDir = tempDir();
  const backend = await startBackend({ dataDir });
  const signIn = await request(
    backend.url,
    'POST',
    '/auth/v1/token?grant_type=password',
    [['apikey', ANON_KEY]],
    JSON.stringify(DEMO),
  );
  await backend.stop();
  const files = fs.readdirSync(dataDir).map((f) => fs.readFileSync(path.join(dataDir, f)));
  for (const secret of [DEMO.password, signIn.json.refresh_token]) {
    assert.ok(
      files.every((bytes) => !bytes.includes(secret)),
      'found in the data folder',
    );
  }
  fs.rmSync(dataDir, { recursive: true, force: true });
});

test('another JWT secret refuses the default key and admits keys of its own', async () => {
  const secret = 'a-different-secret-for-this-test-only-0123456789';
  const backend = await startBackend({ args: ['--jwt-secret', secret] });
  try {
    const old = await request(backend.url, 'GET', '/rest/v1/screenshots', [['apikey', ANON_KEY]]);
    assert.equal(old.status, 401);
    assert.equal(old.json.message, 'Invalid API key');
    const own = signJwt({ iss: 'supabase', role: 'anon', iat: 1, exp: 4102444800 }, secret);
    assert.equal((await request(backend.url, 'GET', '/rest/v1/screenshots', [['apikey', own]])).status, 200);
  } finally {
    await backend.stop();
  }
});

test('refuses to start on bad options, a missing certificate or a busy port', async () => {
  const dir = tempDir();
  const unknown = await run(['--data', dir, '--colour', 'x']);
  assert.equal(unknown.code, 2);
  assert.match(unknown.stderr, /unknown option --colour/);

  const noData = await run(['--port', '0']);
  assert.equal(noData.code, 1);
  assert.match(noData.stderr, /data folder/);

  const noCert = await run(['--data', dir, '--port', '0', '--control-port', '0', '--cert', path.join(dir, 'none.crt')]);
  assert.equal(noCert.code, 1);
  assert.match(noCert.stderr, /setup-ca\.sh/);

  const shortSecret = await run(['--data', dir, '--port', '0', '--control-port', '0', '--jwt-secret', 'short']);
  assert.equal(shortSecret.code, 1);
  assert.match(shortSecret.stderr, /at least 32/);

  const busy = net.createServer();
  await new Promise((r) => busy.listen(0, '127.0.0.1', r));
  const taken = await run(['--data', dir, '--port', String(busy.address().port), '--control-port', '0']);
  busy.close();
  assert.equal(taken.code, 1);
  assert.match(taken.stderr, /EADDRINUSE/);
  assert.equal(taken.stdout, '');
  fs.rmSync(dir, { recursive: true, force: true });
});
