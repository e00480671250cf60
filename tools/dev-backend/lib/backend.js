'use strict';
// Puts the services behind one HTTPS port, as the hosted gateway does, and
// the control API behind a loopback HTTP port.
const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const dbModule = require('./db');
const jwt = require('./jwt');
const { Accounts } = require('./accounts');
const { createAuth } = require('./auth');
const { createStorage } = require('./storage');
const { createRest } = require('./rest');
const { createControl, RequestLog, Injections } = require('./control');
const { isSitePage, serveSitePage } = require('./site');
const { send, sendJson } = require('./respond');

const CA_DIR = '/var/lib/brivel-dev-ca';
const DEV_JWT_SECRET = 'brivel-local-dev-backend-hs256-secret-not-for-production';
const DEMO_USER = { email: 'demo@brivel.test', password: 'brivel-demo-2026' };
const ALLOW_METHODS = 'GET,HEAD,PUT,PATCH,POST,DELETE,OPTIONS,TRACE,CONNECT';
const MIB = 1024 * 1024;

const DEFAULTS = {
  port: 54321,
  controlPort: 54329,
  host: '127.0.0.1',
  accessTokenTtl: 3600,
  refreshReuseInterval: 10,
  maxObjectSize: 50 * MIB,
  jwtSecret: process.env.BRIVEL_DEV_JWT_SECRET || DEV_JWT_SECRET,
  cert: process.env.BRIVEL_DEV_CERT || `${CA_DIR}/server.crt`,
  key: process.env.BRIVEL_DEV_KEY || `${CA_DIR}/server.key`,
};

// Reads the whole body, keeping at most `limit` bytes but counting them all,
// so that an oversized upload still gets its answer on an intact connection.
function readBody(req, limit) {
  return new Promise((resolve) => {
    const chunks = [];
    let kept = 0;
    let size = 0;
    const done = () => resolve({ buffer: Buffer.concat(chunks), size });
    req.on('data', (chunk) => {
      size += chunk.length;
      if (kept < limit) {
        const part = chunk.length > limit - kept ? chunk.subarray(0, limit - kept) : chunk;
        chunks.push(part);
        kept += part.length;
      }
    });
    req.on('end', done);
    req.on('error', done);
    req.on('close', done);
  });
}

// An answer sent piece by piece (the rule's `stream`), without a length, until its bytes are out
// or the client goes away.
function streamAnswer(res, rule) {
  const s = rule.stream;
  res.writeHead(rule.status || 200, {
    'Access-Control-Allow-Origin': '*',
    'Content-Type': 'application/json; charset=utf-8',
    ...rule.headers,
  });
  if (s.head) res.write(s.head);
  const piece = Buffer.alloc(Math.min(s.chunk, Math.max(s.bytes, 1)), s.fill);
  let left = s.bytes;
  let timer = null;
  res.on('close', () => clearTimeout(timer));
  const next = () => {
    if (res.destroyed) return;
    if (left === 0) {
      res.end(s.tail);
      return;
    }
    const n = Math.min(piece.length, left);
    left -= n;
    const flowing = res.write(n === piece.length ? piece : piece.subarray(0, n));
    if (s.everyMs) timer = setTimeout(next, s.everyMs);
    else if (flowing) setImmediate(next);
    else res.once('drain', next);
  };
  next();
}

function listen(server, port, host) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function startBackend(options = {}) {
  const settings = { ...DEFAULTS, ...Object.fromEntries(Object.entries(options).filter(([, v]) => v !== undefined)) };
  if (!settings.dataDir) throw new Error('a data folder is required (--data <dir>)');
  if (settings.jwtSecret.length < 32) throw new Error('the JWT secret must be at least 32 characters');
  let tls;
  try {
    tls = { cert: fs.readFileSync(settings.cert), key: fs.readFileSync(settings.key) };
  } catch (err) {
    throw new Error(`cannot read the server certificate (${err.message}); run tools/dev-backend/setup-ca.sh`, {
      cause: err,
    });
  }

  const db = dbModule.open(settings.dataDir);
  const accounts = new Accounts(db, settings);
  if (!dbModule.getMeta(db, 'seeded')) {
    await accounts.createUser(DEMO_USER.email, DEMO_USER.password);
    dbModule.setMeta(db, 'seeded', new Date().toISOString());
  }

  const log = new RequestLog();
  const injections = new Injections();
  const auth = createAuth({ accounts });
  const storage = createStorage({ db, settings });
  const rest = createRest({ db, settings });
  const control = createControl({ db, accounts, log, injections });

  function validApiKey(key) {
    const checked = jwt.verify(key, settings.jwtSecret);
    return checked.ok && (checked.claims.role === 'anon' || checked.claims.role === 'service_role');
  }

  async function route(req, res, url, body, isPreflight) {
    if (isPreflight) {
      const headers = {
        'Access-Control-Allow-Origin': '*',
        'Access-Control-Allow-Methods': ALLOW_METHODS,
      };
      const asked = req.headers['access-control-request-headers'];
      if (asked) headers['Access-Control-Allow-Headers'] = asked;
      send(res, 200, headers, null);
      return;
    }
    if (isSitePage(req, url)) {
      serveSitePage(req, res, url);
      return;
    }
    res.setHeader('Access-Control-Allow-Origin', '*');
    const p = url.pathname;
    const under = (prefix) => p === prefix || p.startsWith(`${prefix}/`);
    const service = under('/auth/v1') ? 'auth' : under('/rest/v1') ? 'rest' : under('/storage/v1') ? 'storage' : null;
    if (!service) {
      sendJson(res, 404, { message: 'no Route matched with those values' });
      return;
    }
    const apikey = req.headers.apikey || url.searchParams.get('apikey');
    if (!(service === 'storage' && storage.isPublicRead(req, url))) {
      if (!apikey) {
        sendJson(res, 401, {
          message: 'No API key found in request',
          hint: 'No `apikey` request header or url param was found.',
        });
        return;
      }
      if (!validApiKey(apikey)) {
        sendJson(res, 401, {
          message: 'Invalid API key',
          hint: 'Double check your Supabase `anon` or `service_role` API key.',
        });
        return;
      }
    }
    // The gateway stands in the API key for a missing Authorization header;
    // a header of another scheme carries no token at all.
    const authorization = req.headers.authorization;
    let token = null;
    if (authorization === undefined) token = apikey || null;
    else {
      const m = /^bearer\s+(.*)$/i.exec(authorization);
      if (m) token = m[1].trim();
    }
    if (service === 'auth') await auth(req, res, url, body);
    else if (service === 'rest') rest(req, res, url, token, body);
    else storage.handle(req, res, url, token, body);
  }

  // Answers left open on purpose (silent injections) until the server stops.
  const held = new Set();
  const bufferLimit = Math.max(settings.maxObjectSize, 16 * MIB) + 1;

  async function onApiRequest(req, res) {
    const body = await readBody(req, bufferLimit);
    log.record(req, body);
    let url;
    try {
      url = new URL(req.url, 'https://localhost');
    } catch {
      sendJson(res, 400, { message: 'Bad request' });
      return;
    }
    const isPreflight =
      req.method === 'OPTIONS' &&
      req.headers.origin !== undefined &&
      req.headers['access-control-request-method'] !== undefined;
    const rule = injections.take(req, url, isPreflight);
    if (rule) {
      if (rule.delayMs) await sleep(rule.delayMs);
      if (rule.drop) {
        req.socket.destroy();
        return;
      }
      if (rule.silent) {
        held.add(res);
        res.on('close', () => held.delete(res));
        return;
      }
      if (rule.stream) {
        held.add(res);
        res.on('close', () => held.delete(res));
        streamAnswer(res, rule);
        return;
      }
      if (rule.dropAnswer) {
        // The request takes effect; the connection dies where its answer would go out.
        res.writeHead = () => res;
        res.write = () => true;
        res.end = () => {
          req.socket.destroy();
          return res;
        };
        await route(req, res, url, body, isPreflight);
        return;
      }
      if (rule.status !== undefined || rule.body !== undefined || Object.keys(rule.headers).length) {
        const headers = {};
        const names = Object.keys(rule.headers).map((n) => n.toLowerCase());
        if (!names.includes('access-control-allow-origin')) headers['Access-Control-Allow-Origin'] = '*';
        let payload = rule.body;
        if (payload !== undefined && typeof payload !== 'string') {
          payload = JSON.stringify(payload);
          if (!names.includes('content-type')) headers['Content-Type'] = 'application/json; charset=utf-8';
        }
        send(res, rule.status || 200, { ...headers, ...rule.headers }, payload);
        return;
      }
    }
    await route(req, res, url, body, isPreflight);
  }

  function guard(handler) {
    return (req, res) => {
      handler(req, res).catch((err) => {
        process.stderr.write(`dev-backend: ${req.method} ${req.url.split('?')[0]}: ${err.stack || err}\n`);
        if (!res.headersSent) sendJson(res, 500, { message: 'internal error of the development backend' });
        else res.destroy();
      });
    };
  }

  const api = https.createServer(tls, guard(onApiRequest));
  const ctl = http.createServer(guard(control));
  let apiPort;
  let ctlPort;
  try {
    apiPort = await listen(api, settings.port, settings.host);
    ctlPort = await listen(ctl, settings.controlPort, '127.0.0.1');
  } catch (err) {
    api.close();
    ctl.close();
    db.close();
    throw err;
  }
  settings.publicUrl = `https://localhost:${apiPort}`;

  let closing;
  return {
    url: settings.publicUrl,
    control: `http://127.0.0.1:${ctlPort}`,
    close() {
      closing =
        closing ||
        new Promise((resolve) => {
          let open = 2;
          const one = () => {
            open -= 1;
            if (open === 0) {
              db.close();
              resolve();
            }
          };
          api.close(one);
          ctl.close(one);
          for (const res of held) res.destroy();
          api.closeAllConnections();
          ctl.closeAllConnections();
        });
      return closing;
    },
  };
}

module.exports = { startBackend, DEFAULTS, DEMO_USER, DEV_JWT_SECRET };
