'use strict';
// Users, sessions and tokens. Passwords are kept as scrypt hashes and refresh
// tokens as SHA-256 digests; neither is ever stored or logged in clear.
const crypto = require('node:crypto');
const { promisify } = require('node:util');
const jwt = require('./jwt');

const scrypt = promisify(crypto.scrypt);
const SCRYPT = { N: 16384, r: 8, p: 1, keylen: 32 };
const REFRESH_ALPHABET = 'abcdefghijklmnopqrstuvwxyz0123456789';
const REFRESH_LENGTH = 12;

async function hashPassword(password) {
  const salt = crypto.randomBytes(16);
  const key = await scrypt(password, salt, SCRYPT.keylen, { N: SCRYPT.N, r: SCRYPT.r, p: SCRYPT.p });
  return `scrypt$${SCRYPT.N}$${SCRYPT.r}$${SCRYPT.p}$${salt.toString('base64')}$${key.toString('base64')}`;
}

async function checkPassword(password, stored) {
  const [scheme, N, r, p, salt, key] = stored.split('$');
  if (scheme !== 'scrypt') return false;
  const want = Buffer.from(key, 'base64');
  const got = await scrypt(password, Buffer.from(salt, 'base64'), want.length, {
    N: Number(N),
    r: Number(r),
    p: Number(p),
  });
  return crypto.timingSafeEqual(got, want);
}

// Hashed once so that an unknown e-mail costs as much as a wrong password.
let dummyHash;

function sha256(text) {
  return crypto.createHash('sha256').update(text).digest('hex');
}

function rfc3339(ms = Date.now()) {
  return new Date(ms).toISOString();
}

class Accounts {
  constructor(db, settings) {
    this.db = db;
    this.settings = settings;
    this.secret = settings.jwtSecret;
    // Refresh tokens depend on the secret and on this data folder's own salt,
    // so that neither the (public) development secret nor the database alone
    // gives them away.
    let salt = db.prepare("SELECT value FROM meta WHERE key = 'refresh_salt'").get();
    if (!salt) {
      salt = { value: crypto.randomBytes(32).toString('hex') };
      db.prepare("INSERT INTO meta (key, value) VALUES ('refresh_salt', ?)").run(salt.value);
    }
    this.refreshKey = crypto.createHmac('sha256', this.secret).update(salt.value).digest();
    this.ttl = settings.accessTokenTtl;
    this.reuseIntervalMs = settings.refreshReuseInterval * 1000;
  }

  // Known only once the server listens (the port may be picked then).
  get issuer() {
    return `${this.settings.publicUrl}/auth/v1`;
  }

  async createUser(email, password) {
    const normal = String(email).trim().toLowerCase();
    if (this.findUserByEmail(normal)) return null;
    const hash = await hashPassword(String(password));
    const now = rfc3339();
    const id = crypto.randomUUID();
    this.db
      .prepare(
        `INSERT INTO users (id, email, password_hash, email_confirmed_at, created_at, updated_at)
                     VALUES (?, ?, ?, ?, ?, ?)`,
      )
      .run(id, normal, hash, now, now, now);
    return this.findUserById(id);
  }

  findUserByEmail(email) {
    return this.db.prepare('SELECT * FROM users WHERE email = ?').get(String(email).trim().toLowerCase());
  }

  findUserById(id) {
    return this.db.prepare('SELECT * FROM users WHERE id = ?').get(String(id));
  }

  // The user found by these credentials, or null.
  async authenticate(email, password) {
    const user = this.findUserByEmail(email);
    if (!user) {
      dummyHash = dummyHash || (await hashPassword('not a password'));
      await checkPassword(String(password), dummyHash);
      return null;
    }
    return (await checkPassword(String(password), user.password_hash)) ? user : null;
  }

  userJson(user) {
    const identityId = crypto.createHash('sha256').update(`identity:${user.id}`).digest('hex');
    const identity = {
      identity_id: [
        identityId.slice(0, 8),
        identityId.slice(8, 12),
        `4${identityId.slice(13, 16)}`,
        `8${identityId.slice(17, 20)}`,
        identityId.slice(20, 32),
      ].join('-'),
      id: user.id,
      user_id: user.id,
      identity_data: { email: user.email, email_verified: true, phone_verified: false, sub: user.id },
      provider: 'email',
      last_sign_in_at: user.created_at,
      created_at: user.created_at,
      updated_at: user.created_at,
      email: user.email,
    };
    return {
      id: user.id,
      aud: 'authenticated',
      role: 'authenticated',
      email: user.email,
      email_confirmed_at: user.email_confirmed_at,
      phone: '',
      confirmed_at: user.email_confirmed_at,
      last_sign_in_at: user.last_sign_in_at,
      app_metadata: { provider: 'email', providers: ['email'] },
      user_metadata: {},
      identities: [identity],
      created_at: user.created_at,
      updated_at: user.updated_at,
      is_anonymous: false,
    };
  }

  accessToken(user, session, ttl = this.ttl) {
    const iat = Math.floor(Date.now() / 1000);
    const exp = iat + ttl;
    const claims = {
      iss: this.issuer,
      sub: user.id,
      aud: 'authenticated',
      exp,
      iat,
      email: user.email,
      phone: '',
      app_metadata: { provider: 'email', providers: ['email'] },
      user_metadata: {},
      role: 'authenticated',
      aal: 'aal1',
      amr: [{ method: session.auth_method, timestamp: session.auth_at }],
      session_id: session.id,
      is_anonymous: false,
    };
    return { token: jwt.sign(claims, this.secret), exp };
  }

  // Refresh tokens are derived rather than random so that the reuse grace can
  // hand back the current token without keeping it in clear.
  refreshTokenText(sessionId, counter) {
    const mac = crypto.createHmac('sha256', this.refreshKey).update(`refresh:${sessionId}:${counter}`).digest();
    let out = '';
    for (let i = 0; i < REFRESH_LENGTH; i++) out += REFRESH_ALPHABET[mac[i] % REFRESH_ALPHABET.length];
    return out;
  }

  addRefreshToken(session, counter, parentId) {
    const text = this.refreshTokenText(session.id, counter);
    this.db
      .prepare(
        `INSERT INTO refresh_tokens (token_hash, session_id, counter, parent_id, created_at)
                     VALUES (?, ?, ?, ?, ?)`,
      )
      .run(sha256(text), session.id, counter, parentId, rfc3339());
    return text;
  }

  tokenResponse(user, session, refreshText, ttl = this.ttl) {
    const { token, exp } = this.accessToken(user, session, ttl);
    return {
      access_token: token,
      token_type: 'bearer',
      expires_in: ttl,
      expires_at: exp,
      refresh_token: refreshText,
      user: this.userJson(user),
    };
  }

  // A new session for the user, as after a password sign-in.
  signIn(user, ttl = this.ttl) {
    const now = Date.now();
    const session = {
      id: crypto.randomUUID(),
      user_id: user.id,
      auth_method: 'password',
      auth_at: Math.floor(now / 1000),
      created_at: rfc3339(now),
    };
    let refreshText;
    this.db.transaction(() => {
      this.db
        .prepare(
          `INSERT INTO sessions (id, user_id, auth_method, auth_at, created_at)
                       VALUES (@id, @user_id, @auth_method, @auth_at, @created_at)`,
        )
        .run(session);
      this.db
        .prepare('UPDATE users SET last_sign_in_at = ?, updated_at = ? WHERE id = ?')
        .run(session.created_at, session.created_at, user.id);
      refreshText = this.addRefreshToken(session, 0, null);
    })();
    return this.tokenResponse(this.findUserById(user.id), session, refreshText, ttl);
  }

  // {response} on success, or {error: 'not_found'|'already_used'}.
  refresh(refreshText) {
    const now = Date.now();
    return this.db.transaction(() => {
      const row = this.db.prepare('SELECT * FROM refresh_tokens WHERE token_hash = ?').get(sha256(refreshText));
      if (!row) return { error: 'not_found' };
      const session = this.db.prepare('SELECT * FROM sessions WHERE id = ?').get(row.session_id);
      const user = session && this.findUserById(session.user_id);
      if (!session || !user) return { error: 'not_found' };
      if (session.revoked) return { error: 'already_used' };
      if (row.revoked) {
        // Within the grace a client that lost the answer to its refresh gets
        // the token that replaced this one; later the whole session goes.
        const child = this.db.prepare('SELECT * FROM refresh_tokens WHERE parent_id = ? AND revoked = 0').get(row.id);
        if (child && now - row.revoked_at_ms < this.reuseIntervalMs) {
          return { response: this.tokenResponse(user, session, this.refreshTokenText(session.id, child.counter)) };
        }
        this.db.prepare('UPDATE sessions SET revoked = 1 WHERE id = ?').run(session.id);
        this.db
          .prepare(
            'UPDATE refresh_tokens SET revoked = 1, revoked_at_ms = coalesce(revoked_at_ms, ?) WHERE session_id = ?',
          )
          .run(now, session.id);
        return { error: 'already_used' };
      }
      this.db.prepare('UPDATE refresh_tokens SET revoked = 1, revoked_at_ms = ? WHERE id = ?').run(now, row.id);
      const text = this.addRefreshToken(session, row.counter + 1, row.id);
      return { response: this.tokenResponse(user, session, text) };
    })();
  }
}

module.exports = { Accounts, rfc3339 };
