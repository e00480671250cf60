'use strict';
const https = require('node:https');
const crypto = require('node:crypto');

// The anonymous key of the default development build.
const ANON_KEY =
  'eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJzdXBhYmFzZSIsInJlZiI6ImJyaXZlbGxvY2FsZGV2cHJvajAwIiwicm9sZSI6ImFub24iLCJpYXQiOjE3NjU4MDAwMDAsImV4cCI6MjA4MTE2MDAwMH0.U9tdXh3A9Oxu3jbLJcDTRDTjO1DOts73Uh2jr1qdxn8';
const DEV_SECRET = 'brivel-local-dev-backend-hs256-secret-not-for-production';
const DEMO = { email: 'demo@brivel.test', password: 'brivel-demo-2026' };

function b64url(v) {
  return Buffer.from(typeof v === 'string' ? v : JSON.stringify(v)).toString('base64url');
}

// Signs claims the way an outside party would, to build keys and tokens.
function signJwt(claims, secret = DEV_SECRET, header = { alg: 'HS256', typ: 'JWT' }) {
  const head = `${b64url(header)}.${b64url(claims)}`;
  return `${head}.${crypto.createHmac('sha256', secret).update(head).digest('base64url')}`;
}

function decodeJwt(token) {
  return JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString('utf8'));
}

// One HTTPS request with headers sent exactly in the order given, as a list of
// [name, value] pairs. Answers {status, headers, body (Buffer), text, json}.
function request(base, method, path, headers = [], body) {
  const url = new URL(path, base);
  return new Promise((resolve, reject) => {
    const names = headers.map(([n]) => n.toLowerCase());
    const all = [...headers];
    if (!names.includes('host')) all.unshift(['Host', url.host]);
    if (body !== undefined && !names.includes('content-length'))
      all.push(['Content-Length', String(Buffer.byteLength(body))]);
    const req = https.request(
      {
        // A fresh connection each time: a kept-alive socket that the server closes as idle while a
        // large body is being written would fail the request with EPIPE.
        agent: false,
        host: url.hostname,
        port: url.port,
        path: url.pathname + url.search,
        method,
        headers: all.flat(),
      },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          const buf = Buffer.concat(chunks);
          const text = buf.toString('utf8');
          let json;
          try {
            json = JSON.parse(text);
          } catch {
            json = undefined;
          }
          resolve({ status: res.statusCode, headers: res.headers, body: buf, text, json });
        });
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

module.exports = { ANON_KEY, DEV_SECRET, DEMO, signJwt, decodeJwt, request };
