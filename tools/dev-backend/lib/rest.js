'use strict';
// /rest/v1: the PostgREST subset over the table `screenshots`, with its
// row policy: a user sees and inserts only rows whose user_id is its own id.
const crypto = require('node:crypto');
const { send, sendJson } = require('./respond');
const jwt = require('./jwt');
const { SCREENSHOT_COLUMNS, screenshotFromDb } = require('./db');

const TABLE = 'screenshots';
const COLUMN_SET = new Set(SCREENSHOT_COLUMNS);
const JSON_TYPE = 'application/json; charset=utf-8';
const RESERVED = new Set(['select', 'order', 'limit', 'offset', 'columns', 'on_conflict']);
const OPERATORS = { eq: '=', neq: '<>', gt: '>', gte: '>=', lt: '<', lte: '<=' };

class RestError extends Error {
  constructor(status, code, message, { details = null, hint = null, headers = {} } = {}) {
    super(message);
    this.status = status;
    this.code = code;
    this.details = details;
    this.hint = hint;
    this.headers = headers;
  }
}

function jwtError(status, code, message) {
  return new RestError(status, code, message, {
    headers: { 'WWW-Authenticate': `Bearer error="invalid_token", error_description="${message}"` },
  });
}

const parseError = (what, text) =>
  new RestError(400, 'PGRST100', `"failed to parse ${what} (${text})" (line 1, column 1)`);
const noColumn = (name) => new RestError(400, '42703', `column ${TABLE}.${name} does not exist`);

// The caller's role and id from its bearer token.
function caller(token, secret) {
  if (token === null) return { role: 'anon', sub: null };
  const checked = jwt.verify(token, secret);
  if (!checked.ok) {
    switch (checked.kind) {
      case 'parts':
        throw jwtError(401, 'PGRST301', `Expected 3 parts in JWT; got ${checked.parts}`);
      case 'expired':
        throw jwtError(401, 'PGRST303', 'JWT expired');
      case 'claims':
        throw jwtError(401, 'PGRST303', 'JWT claims validation or parsing failed');
      default:
        throw jwtError(401, 'PGRST301', 'No suitable key or wrong key type');
    }
  }
  const role = typeof checked.claims.role === 'string' ? checked.claims.role : 'anon';
  if (!['anon', 'authenticated', 'service_role'].includes(role)) {
    throw new RestError(401, 'PGRST301', `role "${role}" does not exist`);
  }
  return { role, sub: typeof checked.claims.sub === 'string' ? checked.claims.sub : null };
}

// The policy's condition as SQL over the caller; service_role bypasses it.
function policySql(who) {
  if (who.role === 'service_role') return { sql: '1', params: [] };
  if (who.role === 'authenticated' && who.sub !== null) return { sql: 'user_id = ?', params: [who.sub] };
  return { sql: '0', params: [] };
}

function quoted(column) {
  return `"${column}"`;
}

function parseFilter(column, text) {
  if (!COLUMN_SET.has(column)) throw noColumn(column);
  let rest = text;
  let negate = false;
  if (rest.startsWith('not.')) {
    negate = true;
    rest = rest.slice(4);
  }
  const dot = rest.indexOf('.');
  if (dot < 0) throw parseError('filter', text);
  const op = rest.slice(0, dot);
  const value = rest.slice(dot + 1);
  let clause;
  let params = [];
  if (OPERATORS[op]) {
    clause = `${quoted(column)} ${OPERATORS[op]} ?`;
    params = [value];
  } else if (op === 'is') {
    const v = value.toLowerCase();
    if (v === 'null') {
      clause = `${quoted(column)} IS NULL`;
    } else if (v === 'true' || v === 'false') {
      clause = `${quoted(column)} = ?`;
      params = [v];
    } else {
      throw parseError('filter', text);
    }
  } else if (op === 'in') {
    if (!value.startsWith('(') || !value.endsWith(')')) throw parseError('filter', text);
    const items = value
      .slice(1, -1)
      .split(',')
      .map((s) => s.replace(/^"(.*)"$/, '$1'));
    clause = `${quoted(column)} IN (${items.map(() => '?').join(', ')})`;
    params = items;
  } else {
    throw parseError('filter', text);
  }
  return { sql: negate ? `NOT (${clause})` : clause, params };
}

function parseOrder(text) {
  return text.split(',').map((term) => {
    const parts = term.split('.');
    const column = parts[0];
    let dir = 'ASC';
    let nulls = null;
    for (const p of parts.slice(1)) {
      if (p === 'asc' || p === 'desc') dir = p.toUpperCase();
      else if (p === 'nullsfirst') nulls = 'NULLS FIRST';
      else if (p === 'nullslast') nulls = 'NULLS LAST';
      else throw parseError('order', text);
    }
    if (parts.length > 3 || column === '') throw parseError('order', text);
    if (!COLUMN_SET.has(column)) throw noColumn(column);
    // The database's defaults: nulls sort as if larger than any value.
    nulls = nulls || (dir === 'ASC' ? 'NULLS LAST' : 'NULLS FIRST');
    return `${quoted(column)} ${dir} ${nulls}`;
  });
}

function parseCount(name, text) {
  if (!/^\d+$/.test(text)) throw parseError(`${name} parameter`, text);
  return Number(text);
}

function parseSelect(text) {
  if (text === undefined || text.trim() === '*' || text.trim() === '') return SCREENSHOT_COLUMNS;
  return text
    .split(',')
    .map((s) => {
      const c = s.trim();
      if (c === '*') return null;
      if (!COLUMN_SET.has(c)) throw noColumn(c);
      return c;
    })
    .flatMap((c) => (c === null ? SCREENSHOT_COLUMNS : [c]));
}

function preferences(req) {
  const out = {};
  for (const item of String(req.headers.prefer || '').split(',')) {
    const [k, v] = item.trim().split('=');
    if (k) out[k.trim()] = (v || '').trim();
  }
  return out;
}

function decodeText(raw) {
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

function nowPostgres() {
  return new Date().toISOString().replace('Z', '+00:00');
}

// A JSON value as the text column stores it.
function toText(value) {
  if (value === null || value === undefined) return null;
  return typeof value === 'string' ? value : JSON.stringify(value);
}

function createRest({ db, settings }) {
  function list(req, res, url, who) {
    const where = [];
    const params = [];
    let order = [];
    let limit = null;
    let offset = 0;
    let columns = SCREENSHOT_COLUMNS;
    for (const [name, value] of url.searchParams) {
      if (name === 'select') columns = parseSelect(value);
      else if (name === 'order') order = parseOrder(value);
      else if (name === 'limit') limit = parseCount('limit', value);
      else if (name === 'offset') offset = parseCount('offset', value);
      else if (RESERVED.has(name) || name === 'apikey') continue;
      else {
        const f = parseFilter(name, value);
        where.push(f.sql);
        params.push(...f.params);
      }
    }
    const policy = policySql(who);
    where.push(policy.sql);
    params.push(...policy.params);
    order.push('seq ASC');
    const sql = `SELECT * FROM screenshots WHERE ${where.map((w) => `(${w})`).join(' AND ')}
                 ORDER BY ${order.join(', ')} LIMIT ? OFFSET ?`;
    const rows = db.prepare(sql).all(...params, limit === null ? -1 : limit, offset);
    const range = rows.length === 0 ? '*/*' : `${offset}-${offset + rows.length - 1}/*`;
    send(
      res,
      200,
      { 'Content-Type': JSON_TYPE, 'Content-Range': range },
      JSON.stringify(rows.map((r) => screenshotFromDb(r, columns))),
    );
  }

  function insert(req, res, url, who, body) {
    let value;
    try {
      value = JSON.parse(body.buffer.toString('utf8'));
    } catch {
      throw new RestError(400, 'PGRST102', 'Empty or invalid json');
    }
    const items = Array.isArray(value) ? value : [value];
    if (items.some((v) => v === null || typeof v !== 'object' || Array.isArray(v))) {
      throw new RestError(400, 'PGRST102', 'Empty or invalid json');
    }
    let keys;
    const columnsParam = url.searchParams.get('columns');
    if (columnsParam !== null) {
      keys = columnsParam.split(',').map((c) => c.trim().replace(/^"(.*)"$/, '$1'));
    } else {
      keys = items.length ? Object.keys(items[0]) : [];
      const signature = [...keys].sort().join('\0');
      if (items.some((v) => Object.keys(v).sort().join('\0') !== signature)) {
        throw new RestError(400, 'PGRST102', 'All object keys must match');
      }
    }
    for (const k of keys) {
      if (!COLUMN_SET.has(k)) {
        throw new RestError(400, 'PGRST204', `Could not find the '${k}' column of '${TABLE}' in the schema cache`);
      }
    }
    const rows = items.map((item) => {
      const row = {};
      for (const c of SCREENSHOT_COLUMNS) row[c] = null;
      for (const k of keys) {
        if (item[k] === undefined) continue;
        if (k === 'tags') {
          const t = item[k];
          if (t !== null && !(Array.isArray(t) && t.every((s) => typeof s === 'string' || s === null))) {
            throw new RestError(400, '22P02', `malformed array literal: "${toText(t)}"`, {
              details: 'Array value must start with "{" or dimension information.',
            });
          }
          row.tags = t === null ? null : JSON.stringify(t);
        } else {
          row[k] = toText(item[k]);
        }
      }
      if (row.id === null) row.id = crypto.randomUUID();
      if (row.created_at === null) row.created_at = nowPostgres();
      return row;
    });
    if (
      who.role !== 'service_role' &&
      rows.some((r) => who.role !== 'authenticated' || who.sub === null || r.user_id !== who.sub)
    ) {
      throw new RestError(
        who.role === 'anon' ? 401 : 403,
        '42501',
        `new row violates row-level security policy for table "${TABLE}"`,
      );
    }
    const put = db.prepare(`INSERT INTO screenshots (${SCREENSHOT_COLUMNS.map(quoted).join(', ')})
                            VALUES (${SCREENSHOT_COLUMNS.map((c) => `@${c}`).join(', ')})`);
    try {
      db.transaction(() => rows.forEach((r) => put.run(r)))();
    } catch (err) {
      if (err.code === 'SQLITE_CONSTRAINT_UNIQUE') {
        const dup = rows.find((r) => db.prepare('SELECT 1 FROM screenshots WHERE id = ?').get(r.id)) || rows[0];
        throw new RestError(409, '23505', `duplicate key value violates unique constraint "${TABLE}_pkey"`, {
          details: `Key (id)=(${dup.id}) already exists.`,
        });
      }
      throw err;
    }
    const prefer = preferences(req);
    if (prefer.return === 'representation') {
      const columns = parseSelect(url.searchParams.get('select') ?? undefined);
      send(
        res,
        201,
        {
          'Content-Type': JSON_TYPE,
          'Content-Range': '*/*',
          'Preference-Applied': 'return=representation',
        },
        JSON.stringify(rows.map((r) => screenshotFromDb(r, columns))),
      );
    } else {
      const headers = { 'Content-Range': '*/*' };
      if (prefer.return === 'minimal') headers['Preference-Applied'] = 'return=minimal';
      send(res, 201, headers, null);
    }
  }

  return function handleRest(req, res, url, token, body) {
    try {
      const who = caller(token, settings.jwtSecret);
      const table = decodeText(url.pathname.slice('/rest/v1/'.length));
      if (table !== TABLE) {
        throw new RestError(404, 'PGRST205', `Could not find the table 'public.${table}' in the schema cache`);
      }
      if (req.method === 'GET' || req.method === 'HEAD') list(req, res, url, who);
      else if (req.method === 'POST') insert(req, res, url, who, body);
      else throw new RestError(405, 'PGRST117', `Unsupported HTTP method: ${req.method}`);
    } catch (err) {
      if (!(err instanceof RestError)) throw err;
      sendJson(
        res,
        err.status,
        { code: err.code, details: err.details, hint: err.hint, message: err.message },
        err.headers,
      );
    }
  };
}

module.exports = { createRest };
