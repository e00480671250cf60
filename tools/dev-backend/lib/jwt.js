'use strict';
// HS256 JSON Web Tokens: the only kind the backend issues and accepts.
const crypto = require('node:crypto');

const HEADER = Buffer.from(JSON.stringify({ alg: 'HS256', typ: 'JWT' })).toString('base64url');

function sign(claims, secret) {
  const payload = Buffer.from(JSON.stringify(claims)).toString('base64url');
  const mac = crypto.createHmac('sha256', secret).update(`${HEADER}.${payload}`).digest('base64url');
  return `${HEADER}.${payload}.${mac}`;
}

function parseJsonPart(part) {
  if (!/^[A-Za-z0-9_-]*$/.test(part)) return null;
  try {
    const value = JSON.parse(Buffer.from(part, 'base64url').toString('utf8'));
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

// Verifies a token. The answer names the failure with a kind that each
// service turns into its own wording:
//   {ok: true, claims} | {ok: false, kind: 'parts'|'header'|'signature'|'claims'|'expired', parts}
function verify(token, secret, now = Math.floor(Date.now() / 1000)) {
  const parts = token.split('.');
  if (parts.length !== 3) return { ok: false, kind: 'parts', parts: parts.length };
  const header = parseJsonPart(parts[0]);
  if (!header || header.alg !== 'HS256') return { ok: false, kind: 'header' };
  const expected = crypto.createHmac('sha256', secret).update(`${parts[0]}.${parts[1]}`).digest();
  let given;
  try {
    given = Buffer.from(parts[2], 'base64url');
  } catch {
    given = Buffer.alloc(0);
  }
  if (
    !/^[A-Za-z0-9_-]+$/.test(parts[2]) ||
    given.length !== expected.length ||
    !crypto.timingSafeEqual(given, expected)
  ) {
    return { ok: false, kind: 'signature' };
  }
  const claims = parseJsonPart(parts[1]);
  if (!claims) return { ok: false, kind: 'claims' };
  if (claims.exp !== undefined) {
    if (typeof claims.exp !== 'number') return { ok: false, kind: 'claims' };
    if (now >= claims.exp) return { ok: false, kind: 'expired', claims };
  }
  return { ok: true, claims };
}

module.exports = { sign, verify };
