'use strict';
// /storage/v1: object upload and public read for the `screenshots` bucket.
const crypto = require('node:crypto');
const { send, sendJson } = require('./respond');
const jwt = require('./jwt');
const { rfc3339 } = require('./accounts');

// Buckets that exist, and whether their objects are publicly readable.
const BUCKETS = new Map([['screenshots', { public: true }]]);

// Characters the hosted store admits in an object key once decoded.
const KEY_PATTERN = /^[A-Za-z0-9_/!.*'() &$=@;:+,?-]+$/;

// Every storage error goes out as HTTP 400 carrying the real status as a string.
function sendStorageError(res, statusCode, error, message, code) {
  sendJson(res, statusCode >= 500 ? 500 : 400, { statusCode: String(statusCode), error, message, code });
}

const accessDenied = (res, message) => sendStorageError(res, 403, 'Unauthorized', message, 'AccessDenied');
const noSuchBucket = (res) => sendStorageError(res, 404, 'Bucket not found', 'Bucket not found', 'NoSuchBucket');
const noSuchKey = (res) => sendStorageError(res, 404, 'not_found', 'Object not found', 'NoSuchKey');

const JWT_MESSAGES = {
  parts: 'Invalid Compact JWS',
  header: 'Invalid Compact JWS',
  signature: 'signature verification failed',
  claims: 'JWT Claims Set must be a top-level JSON object',
  expired: '"exp" claim timestamp check failed',
};

function decodeKey(raw) {
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

function createStorage({ db, settings }) {
  const findObject = db.prepare('SELECT * FROM objects WHERE bucket = ? AND name = ?');
  const putObject = db.prepare(`INSERT INTO objects
      (bucket, name, id, owner, content_type, cache_control, size, sha256, etag, created_at, updated_at, data)
      VALUES (@bucket, @name, @id, @owner, @content_type, @cache_control, @size, @sha256, @etag, @now, @now, @data)
      ON CONFLICT (bucket, name) DO UPDATE SET
        owner = excluded.owner, content_type = excluded.content_type, cache_control = excluded.cache_control,
        size = excluded.size, sha256 = excluded.sha256, etag = excluded.etag, updated_at = excluded.updated_at,
        data = excluded.data`);

  function upload(req, res, rest, token, body) {
    const checked = token === null ? { ok: true, claims: { role: 'anon' } } : jwt.verify(token, settings.jwtSecret);
    if (!checked.ok) return accessDenied(res, JWT_MESSAGES[checked.kind]);
    const role = typeof checked.claims.role === 'string' ? checked.claims.role : 'anon';
    const sub = typeof checked.claims.sub === 'string' ? checked.claims.sub : null;

    const slash = rest.indexOf('/');
    const bucketName = decodeKey(slash < 0 ? rest : rest.slice(0, slash));
    const key = decodeKey(slash < 0 ? '' : rest.slice(slash + 1));
    if (!KEY_PATTERN.test(key)) {
      return sendStorageError(res, 400, 'InvalidKey', `Invalid key: ${key}`, 'InvalidKey');
    }
    if (!BUCKETS.has(bucketName)) return noSuchBucket(res);

    // The bucket's policy: a user writes only below a folder named by its id.
    const segments = key.split('/');
    const allowed =
      role === 'service_role' ||
      (role === 'authenticated' && sub !== null && segments.length > 1 && segments[0] === sub);
    if (!allowed) return accessDenied(res, 'new row violates row-level security policy');

    const existing = findObject.get(bucketName, key);
    if (existing && String(req.headers['x-upsert']).toLowerCase() !== 'true') {
      return sendStorageError(res, 409, 'Duplicate', 'The resource already exists', 'KeyAlreadyExists');
    }
    if (body.size > settings.maxObjectSize) {
      return sendStorageError(
        res,
        413,
        'Payload too large',
        'The object exceeded the maximum allowed size',
        'EntityTooLarge',
      );
    }

    const data = body.buffer;
    const id = existing ? existing.id : crypto.randomUUID();
    putObject.run({
      bucket: bucketName,
      name: key,
      id,
      owner: sub,
      content_type: req.headers['content-type'] || 'application/octet-stream',
      cache_control: req.headers['cache-control'] || 'no-cache',
      size: data.length,
      sha256: crypto.createHash('sha256').update(data).digest('hex'),
      etag: `"${crypto.createHash('md5').update(data).digest('hex')}"`,
      now: rfc3339(),
      data,
    });
    sendJson(res, 200, { Id: id, Key: `${bucketName}/${key}` });
  }

  function publicRead(req, res, rest) {
    const slash = rest.indexOf('/');
    const bucketName = decodeKey(slash < 0 ? rest : rest.slice(0, slash));
    const key = decodeKey(slash < 0 ? '' : rest.slice(slash + 1));
    const bucket = BUCKETS.get(bucketName);
    if (!bucket || !bucket.public) return noSuchBucket(res);
    const object = findObject.get(bucketName, key);
    if (!object) return noSuchKey(res);
    const headers = {
      'Content-Type': object.content_type,
      'Cache-Control': object.cache_control,
      ETag: object.etag,
      'Last-Modified': new Date(object.updated_at).toUTCString(),
    };
    if (req.headers['if-none-match'] === object.etag) {
      res.writeHead(304, headers);
      res.end();
      return;
    }
    send(res, 200, headers, object.data);
  }

  return {
    // Whether this request is the public read, which needs no API key.
    isPublicRead(req, url) {
      return (req.method === 'GET' || req.method === 'HEAD') && url.pathname.startsWith('/storage/v1/object/public/');
    },

    handle(req, res, url, token, body) {
      const path = url.pathname;
      if (this.isPublicRead(req, url)) {
        return publicRead(req, res, path.slice('/storage/v1/object/public/'.length));
      }
      if (req.method === 'POST' && path.startsWith('/storage/v1/object/')) {
        return upload(req, res, path.slice('/storage/v1/object/'.length), token, body);
      }
      sendJson(res, 404, {
        statusCode: 404,
        error: 'Not Found',
        message: `Route ${req.method}:${path.slice('/storage/v1'.length)} not found`,
      });
    },
  };
}

module.exports = { createStorage };
