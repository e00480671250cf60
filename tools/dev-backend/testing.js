'use strict';
// Starts the dev backend as its own process for a test suite:
//   const { startBackend } = require('<repo>/tools/dev-backend/testing.js');
//   const backend = await startBackend({ ttl: 60 });
//   ... backend.url, backend.control, await backend.inject({...}), await backend.requests() ...
//   await backend.stop();
// The caller's Node must trust the CA (NODE_EXTRA_CA_CERTS=/var/lib/brivel-dev-ca/ca.crt)
// to reach backend.url with fetch.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ENTRY = path.join(__dirname, 'index.js');

// A JSON call on the control port; a status other than 200 rejects.
function controlClient(base) {
  return async (method, route, body) => {
    const res = await fetch(base + route, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const value = await res.json();
    if (res.status !== 200) throw new Error(`control ${method} ${route}: ${res.status} ${JSON.stringify(value)}`);
    return value;
  };
}

// options: dataDir (default: a fresh temporary folder, removed at stop),
// ttl (access-token lifetime in seconds), args (further command-line options).
function startBackend(options = {}) {
  const ownDir = !options.dataDir;
  const dataDir = options.dataDir || fs.mkdtempSync(path.join(os.tmpdir(), 'brivel-dev-backend-'));
  const args = [ENTRY, '--data', dataDir, '--port', '0', '--control-port', '0'];
  if (options.ttl !== undefined) args.push('--access-token-ttl', String(options.ttl));
  if (options.args) args.push(...options.args);

  const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => {
    stderr += d;
    if (options.stderr) options.stderr.write(d);
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    const result = await exited;
    if (ownDir) fs.rmSync(dataDir, { recursive: true, force: true });
    return result;
  };

  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => {
      stop();
      reject(new Error(`dev backend did not start within 10 s: ${stderr}`));
    }, 10000);
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (d) => {
      out += d;
      const m = /^READY (.*)$/m.exec(out);
      if (m) {
        clearTimeout(timer);
        const ready = JSON.parse(m[1]);
        const call = controlClient(ready.control);
        resolve({
          url: ready.url,
          control: ready.control,
          dataDir,
          pid: child.pid,
          stop,
          exited,
          inject: (rule) => call('POST', '/inject', rule),
          requests: () => call('GET', '/requests'),
          reset: () => call('POST', '/reset'),
          createUser: (email, password) => call('POST', '/users', { email, password }),
          token: (who) => call('POST', '/token', who),
          rows: (userId) => call('GET', userId === undefined ? '/rows' : `/rows?user_id=${encodeURIComponent(userId)}`),
          objects: () => call('GET', '/objects'),
        });
      }
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`dev backend exited (${code ?? signal}) before it was ready: ${stderr}`));
    });
  });
}

module.exports = { startBackend };
