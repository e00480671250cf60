'use strict';
// What tests steer and read back: the request log, the injected answers, and
// direct access to users, tokens, rows and objects. Served on loopback only.
const { sendJson } = require('./respond');
const { SCREENSHOT_COLUMNS, screenshotFromDb } = require('./db');

class RequestLog {
  constructor() {
    this.entries = [];
  }

  record(req, body) {
    this.entries.push({
      method: req.method,
      path: req.url,
      headers: pairs(req.rawHeaders),
      body,
    });
  }

  toJson() {
    return this.entries.map((e) => {
      const buf = e.body.buffer;
      const text = buf.toString('utf8');
      const isText = Buffer.from(text, 'utf8').equals(buf);
      return {
        method: e.method,
        path: e.path,
        headers: e.headers,
        body: isText ? text : buf.toString('base64'),
        encoding: isText ? 'utf8' : 'base64',
        size: e.body.size,
        truncated: e.body.size > buf.length,
      };
    });
  }

  clear() {
    this.entries = [];
  }
}

function pairs(raw) {
  const out = [];
  for (let i = 0; i + 1 < raw.length; i += 2) out.push([raw[i], raw[i + 1]]);
  return out;
}

class Injections {
  constructor() {
    this.rules = [];
  }

  add(rule) {
    this.rules.push(rule);
  }

  // The first rule that matches takes this request. A rule without a method
  // leaves CORS preflights alone, so that it hits the request the page means.
  take(req, url, isPreflight) {
    const i = this.rules.findIndex(
      (r) => url.pathname.startsWith(r.path) && (r.method ? r.method === req.method : !isPreflight),
    );
    if (i < 0) return null;
    const rule = this.rules[i];
    rule.left -= 1;
    if (rule.left <= 0) this.rules.splice(i, 1);
    return rule;
  }

  clear() {
    this.rules = [];
  }
}

class BadRequest extends Error {}

function readJson(buf) {
  if (buf.length === 0) return {};
  try {
    const v = JSON.parse(buf.toString('utf8'));
    if (v === null || typeof v !== 'object' || Array.isArray(v)) throw new Error('not an object');
    return v;
  } catch {
    throw new BadRequest('body must be a JSON object');
  }
}

function parseRule(v) {
  if (typeof v.path !== 'string' || !v.path.startsWith('/')) throw new BadRequest('path must start with "/"');
  const count = v.count === undefined ? 1 : v.count;
  if (!Number.isInteger(count) || count < 1) throw new BadRequest('count must be a positive integer');
  if (v.status !== undefined && (!Number.isInteger(v.status) || v.status < 100 || v.status > 599)) {
    throw new BadRequest('status must be an HTTP status code');
  }
  if (v.delayMs !== undefined && (typeof v.delayMs !== 'number' || v.delayMs < 0)) {
    throw new BadRequest('delayMs must be a non-negative number');
  }
  if (v.headers !== undefined && (v.headers === null || typeof v.headers !== 'object' || Array.isArray(v.headers))) {
    throw new BadRequest('headers must be an object');
  }
  const stream = v.stream === undefined ? null : parseStream(v.stream);
  return {
    method: typeof v.method === 'string' ? v.method.toUpperCase() : null,
    path: v.path,
    left: count,
    status: v.status,
    body: v.body,
    headers: v.headers || {},
    delayMs: v.delayMs || 0,
    drop: v.drop === true,
    dropAnswer: v.dropAnswer === true,
    silent: v.silent === true,
    stream,
  };
}

// {bytes, chunk?, everyMs?, head?, tail?, fill?}: `head`, then `bytes` bytes of `fill` in writes
// of `chunk` bytes, `everyMs` apart (or as fast as the client reads), then `tail`.
function parseStream(v) {
  if (v === null || typeof v !== 'object' || Array.isArray(v)) throw new BadRequest('stream must be an object');
  const count = (name, fallback, min) => {
    const n = v[name] === undefined ? fallback : v[name];
    if (!Number.isInteger(n) || n < min) throw new BadRequest(`stream.${name} must be an integer from ${min}`);
    return n;
  };
  const text = (name, fallback) => {
    const t = v[name] === undefined ? fallback : v[name];
    if (typeof t !== 'string') throw new BadRequest(`stream.${name} must be a string`);
    return t;
  };
  const fill = text('fill', ' ');
  if (Buffer.byteLength(fill) !== 1) throw new BadRequest('stream.fill must be one byte');
  // Bounded: a test's peer must end by itself.
  const bytes = count('bytes', undefined, 0);
  if (bytes > 1024 * 1024 * 1024) throw new BadRequest('stream.bytes must be at most 1 GiB');
  return {
    bytes,
    chunk: count('chunk', 64 * 1024, 1),
    everyMs: count('everyMs', 0, 0),
    head: text('head', ''),
    tail: text('tail', ''),
    fill,
  };
}

function createControl({ db, accounts, log, injections }) {
  const routes = {
    'POST /inject': (body) => {
      injections.add(parseRule(readJson(body)));
      return [200, { ok: true }];
    },
    'GET /requests': () => [200, log.toJson()],
    'POST /reset': () => {
      log.clear();
      injections.clear();
      return [200, { ok: true }];
    },
    'POST /users': async (body) => {
      const v = readJson(body);
      if (typeof v.email !== 'string' || v.email.trim() === '' || typeof v.password !== 'string') {
        throw new BadRequest('email and password must be texts');
      }
      const user = await accounts.createUser(v.email, v.password);
      if (!user) return [409, { error: 'a user with this email already exists' }];
      return [200, { id: user.id, email: user.email }];
    },
    'POST /token': (body) => {
      const v = readJson(body);
      let user;
      if (typeof v.user_id === 'string') user = accounts.findUserById(v.user_id);
      else if (typeof v.email === 'string') user = accounts.findUserByEmail(v.email);
      else throw new BadRequest('email or user_id is required');
      if (!user) return [404, { error: 'no such user' }];
      const ttl = v.ttl === undefined ? accounts.ttl : v.ttl;
      if (!Number.isInteger(ttl)) throw new BadRequest('ttl must be an integer number of seconds');
      return [200, accounts.signIn(user, ttl)];
    },
    'GET /rows': (body, url) => {
      const userId = url.searchParams.get('user_id');
      const rows =
        userId === null
          ? db.prepare('SELECT * FROM screenshots ORDER BY seq').all()
          : db.prepare('SELECT * FROM screenshots WHERE user_id = ? ORDER BY seq').all(userId);
      return [200, rows.map((r) => screenshotFromDb(r, SCREENSHOT_COLUMNS))];
    },
    'GET /objects': () => [
      200,
      db
        .prepare(
          `SELECT bucket, name AS key, content_type, cache_control, size, sha256, owner, created_at
       FROM objects ORDER BY created_at, name`,
        )
        .all(),
    ],
  };

  return async function handleControl(req, res) {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const url = new URL(req.url, 'http://control');
    const route = routes[`${req.method} ${url.pathname}`];
    try {
      if (!route) {
        sendJson(res, 404, { error: `no control route ${req.method} ${url.pathname}` });
        return;
      }
      const [status, value] = await route(Buffer.concat(chunks), url);
      sendJson(res, status, value);
    } catch (err) {
      if (!(err instanceof BadRequest)) throw err;
      sendJson(res, 400, { error: err.message });
    }
  };
}

module.exports = { createControl, RequestLog, Injections };
