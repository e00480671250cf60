'use strict';
// The backend's data: one SQLite file in the data folder.
const fs = require('node:fs');
const path = require('node:path');
const Database = require('better-sqlite3');

// Table `screenshots` as the REST interface shows it, in column order.
const SCREENSHOT_COLUMNS = [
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

const SCHEMA = `
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  email_confirmed_at TEXT,
  last_sign_in_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  auth_method TEXT NOT NULL,
  auth_at INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS refresh_tokens (
  id INTEGER PRIMARY KEY,
  token_hash TEXT NOT NULL UNIQUE,
  session_id TEXT NOT NULL REFERENCES sessions(id),
  counter INTEGER NOT NULL,
  parent_id INTEGER,
  revoked INTEGER NOT NULL DEFAULT 0,
  revoked_at_ms INTEGER,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS screenshots (
  seq INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  user_id TEXT,
  file_url TEXT,
  image_url TEXT,
  filename TEXT,
  status TEXT,
  source TEXT,
  created_at TEXT,
  tags TEXT,
  notes TEXT,
  user_intent TEXT
);
CREATE TABLE IF NOT EXISTS objects (
  bucket TEXT NOT NULL,
  name TEXT NOT NULL,
  id TEXT NOT NULL,
  owner TEXT,
  content_type TEXT NOT NULL,
  cache_control TEXT NOT NULL,
  size INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  etag TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY (bucket, name)
);
`;

function open(dataDir) {
  fs.mkdirSync(dataDir, { recursive: true });
  const db = new Database(path.join(dataDir, 'backend.sqlite3'));
  db.pragma('journal_mode = WAL');
  db.pragma('foreign_keys = ON');
  db.exec(SCHEMA);
  return db;
}

function getMeta(db, key) {
  const row = db.prepare('SELECT value FROM meta WHERE key = ?').get(key);
  return row ? row.value : undefined;
}

function setMeta(db, key, value) {
  db.prepare('INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value').run(
    key,
    value,
  );
}

// A stored row as the REST interface returns it: every column, in order.
function screenshotFromDb(row, columns = SCREENSHOT_COLUMNS) {
  const out = {};
  for (const c of columns) {
    const v = row[c];
    out[c] = c === 'tags' ? (v == null ? null : JSON.parse(v)) : v === undefined ? null : v;
  }
  return out;
}

module.exports = { open, getMeta, setMeta, SCREENSHOT_COLUMNS, screenshotFromDb };
