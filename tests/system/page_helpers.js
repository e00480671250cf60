// Helpers for the suites that drive the real page against the dev backend: the backend on the
// program's compiled-in address, the sign-in form, the page's elements, PNG pixels and artefacts.
import { createRequire } from 'node:module';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import zlib from 'node:zlib';
import { By } from 'selenium-webdriver';
import { repo, sleep, waitFor } from './harness.js';
import { backendPort, settings } from './settings.js';

export const DEMO = { email: 'demo@brivel.test', password: 'brivel-demo-2026' };

// The program talks to the backend address it was built with, so every page suite needs the
// backend on that one port. Suites may run side by side (ctest -j, or two checkouts on one
// machine): a lock file held by the owning test process serialises them. A lock left by a dead
// process is taken over, and the backend that process started (its pid and data folder are in the
// lock) is stopped and removed, so the port is free again.
const lockFile = (port) => `/tmp/brivel-dev-backend-${port}.lock`;

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
}

function readLock(port) {
  try {
    return JSON.parse(fs.readFileSync(lockFile(port), 'utf8'));
  } catch {
    return null;
  }
}

function isDevBackend(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('dev-backend');
  } catch {
    return false;
  }
}

async function takeLock(port, timeoutMs) {
  const file = lockFile(port);
  const end = Date.now() + timeoutMs;
  const mine = () => readLock(port)?.owner === process.pid;
  for (;;) {
    try {
      fs.writeFileSync(file, JSON.stringify({ owner: process.pid, backend: null }), { flag: 'wx' });
      return {
        noteBackend({ pid, dataDir }) {
          if (mine()) fs.writeFileSync(file, JSON.stringify({ owner: process.pid, backend: pid, dataDir }));
        },
        release() {
          if (mine()) fs.rmSync(file, { force: true });
        },
      };
    } catch (e) {
      if (e.code !== 'EEXIST') throw e;
    }
    const lock = readLock(port);
    if (lock && !alive(lock.owner)) {
      if (lock.backend && isDevBackend(lock.backend)) {
        process.kill(lock.backend, 'SIGTERM');
        await waitFor('the abandoned backend to end', () => !alive(lock.backend), 5000);
        if (lock.dataDir && path.basename(lock.dataDir).startsWith('brivel-dev-backend-')) {
          fs.rmSync(lock.dataDir, { recursive: true, force: true });
        }
      }
      fs.rmSync(file, { force: true });
      continue;
    }
    if (Date.now() > end) throw new Error(`the dev backend port ${port} stayed locked by ${JSON.stringify(lock)}`);
    await sleep(250);
  }
}

// A fresh backend (new data folder, so only the demo user) on the build's port for one suite.
export async function startPageBackend({ lockTimeoutMs = 150000 } = {}) {
  const port = backendPort();
  const lock = await takeLock(port, lockTimeoutMs);
  const release = () => lock.release();
  const require = createRequire(import.meta.url);
  const { startBackend } = require(path.join(repo, 'tools/dev-backend/testing.js'));
  const end = Date.now() + 30000;
  for (;;) {
    try {
      const backend = await startBackend({ args: ['--port', String(port)], stderr: process.stderr });
      lock.noteBackend(backend);
      // The control port closes idle kept-alive sockets after a few seconds; a call that meets
      // that close fails before it reaches the server, and is sent again once.
      for (const name of ['inject', 'requests', 'reset', 'createUser', 'token', 'rows', 'objects']) {
        const call = backend[name];
        backend[name] = async (...args) => {
          try {
            return await call(...args);
          } catch (e) {
            if (e.message !== 'fetch failed') throw e;
            return call(...args);
          }
        };
      }
      const stop = backend.stop;
      backend.stop = async () => {
        try {
          await stop();
        } finally {
          release();
        }
      };
      return backend;
    } catch (e) {
      // Someone outside the suites may hold the port for a while: wait for it.
      if (!/port|EADDRINUSE/i.test(e.message) || Date.now() > end) {
        release();
        throw e;
      }
      await sleep(500);
    }
  }
}

// A request to the backend's API as the page's user would make it, over HTTPS trusted through the
// development CA. Resolves with {status, text, json}.
const CA_FILE = process.env.BRIVEL_DEV_CA_FILE || '/var/lib/brivel-dev-ca/ca.crt';

export function backendRequest(backend, method, route, token, body) {
  const payload = body === undefined ? undefined : Buffer.from(JSON.stringify(body));
  return new Promise((resolve, reject) => {
    const req = https.request(
      new URL(route, backend.url),
      {
        method,
        ca: fs.readFileSync(CA_FILE),
        headers: {
          apikey: settings.anon_key,
          ...(token ? { Authorization: `Bearer ${token}` } : {}),
          ...(payload ? { 'Content-Type': 'application/json', 'Content-Length': payload.length } : {}),
        },
      },
      (res) => {
        const parts = [];
        res.on('data', (d) => parts.push(d));
        res.on('end', () => {
          const text = Buffer.concat(parts).toString('utf8');
          let json = null;
          try {
            json = JSON.parse(text);
          } catch {
            /* not JSON */
          }
          resolve({ status: res.statusCode, text, json });
        });
      },
    );
    req.once('error', reject);
    req.end(payload);
  });
}

// ---- the page ----

// The page's stored sign-in record, parsed, or null.
export async function storedSession(app) {
  const raw = await app.exec("return localStorage.getItem('brivel_session')");
  return raw === null ? null : JSON.parse(raw);
}

export const el = (app, id) => app.driver.findElement(By.id(id));

// Facts about one element, or null when it is missing.
export function elementState(app, id) {
  return app.exec(
    `
    const e = document.getElementById(arguments[0]);
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return { text: e.textContent.trim(), classes: [...e.classList], display: getComputedStyle(e).display,
             disabled: !!e.disabled, value: 'value' in e ? e.value : null,
             rect: { x: r.x, y: r.y, width: r.width, height: r.height } };
  `,
    id,
  );
}

export const isShown = async (app, id) => {
  const s = await elementState(app, id);
  return !!s && s.display !== 'none' && !s.classes.includes('hidden');
};

export function waitForText(app, id, text, timeoutMs = 10000) {
  return waitFor(
    `"${text}" in #${id}`,
    async () => {
      const s = await elementState(app, id);
      return s && s.text === text && s.display !== 'none' ? s : null;
    },
    timeoutMs,
  );
}

export const activeScreen = (app) =>
  app.exec("return [...document.querySelectorAll('.screen.active:not(.hidden)')].map((e) => e.id)");

export function waitForScreen(app, id, timeoutMs = 10000) {
  return waitFor(
    `the screen ${id}`,
    async () => {
      const ids = await activeScreen(app);
      return ids.length === 1 && ids[0] === id;
    },
    timeoutMs,
  );
}

// Types into the real form and presses Sign in, as a user does.
export async function signInThroughForm(app, { email, password } = DEMO) {
  const emailField = await el(app, 'auth-email');
  const passwordField = await el(app, 'auth-password');
  await emailField.clear();
  await emailField.sendKeys(email);
  await passwordField.clear();
  await passwordField.sendKeys(password);
  await (await el(app, 'btn-signin')).click();
}

export async function click(app, id) {
  await (await el(app, id)).click();
}

// The host's window for the page, and its inner (client) height as X sees it.
export async function mainWindowGeometry(app) {
  const id = await app.mainWindow();
  return app.x.geometry(id);
}

export async function waitForInnerHeight(app, height, timeoutMs = 5000) {
  return waitFor(
    `the window at inner height ${height}`,
    async () => (await mainWindowGeometry(app)).height === height,
    timeoutMs,
  );
}

export async function isFullscreen(app) {
  return (await app.x.netWmState(await app.mainWindow())).includes('_NET_WM_STATE_FULLSCREEN');
}

// The base64 PNG that the last-capture thumbnail shows: acceptCapture puts the pending
// capture there unchanged, so this is the page's pendingImage.
export async function lastCaptureImage(app) {
  const src = await app.exec(`
    const img = document.querySelector('#last-capture-thumb img');
    return img ? img.getAttribute('src') : null;`);
  const prefix = 'data:image/png;base64,';
  return src && src.startsWith(prefix) ? src.slice(prefix.length) : null;
}

// ---- PNG (8-bit grey, RGB, grey+alpha or RGBA, not interlaced) ----

export function decodePng(buffer) {
  const bytes = Buffer.from(buffer);
  if (bytes.subarray(0, 8).toString('hex') !== '89504e470d0a1a0a') throw new Error('not a PNG');
  let off = 8;
  let header = null;
  const idat = [];
  while (off < bytes.length) {
    const len = bytes.readUInt32BE(off);
    const type = bytes.toString('latin1', off + 4, off + 8);
    const data = bytes.subarray(off + 8, off + 8 + len);
    if (type === 'IHDR') {
      header = {
        width: data.readUInt32BE(0),
        height: data.readUInt32BE(4),
        depth: data[8],
        colour: data[9],
        interlace: data[12],
      };
    } else if (type === 'IDAT') {
      idat.push(data);
    } else if (type === 'IEND') {
      break;
    }
    off += 12 + len;
  }
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[header.colour];
  if (header.depth !== 8 || !channels || header.interlace !== 0)
    throw new Error(`unsupported PNG ${JSON.stringify(header)}`);
  const { width, height } = header;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rgba = Buffer.alloc(width * height * 4);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0;
      const b = prev[i];
      const c = i >= channels ? prev[i - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + add) & 255;
    }
    for (let x = 0; x < width; x++) {
      const s = x * channels;
      const d = (y * width + x) * 4;
      if (channels <= 2) {
        rgba[d] = rgba[d + 1] = rgba[d + 2] = line[s];
        rgba[d + 3] = channels === 2 ? line[s + 1] : 255;
      } else {
        rgba[d] = line[s];
        rgba[d + 1] = line[s + 1];
        rgba[d + 2] = line[s + 2];
        rgba[d + 3] = channels === 4 ? line[s + 3] : 255;
      }
    }
    prev = line;
  }
  return { width, height, rgba };
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
  return Buffer.concat([head, data, crc]);
}

export function encodePng({ width, height, rgba }) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) rgba.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  return Buffer.concat([
    Buffer.from('89504e470d0a1a0a', 'hex'),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

export function cropImage(image, { x, y, width, height }) {
  const x0 = Math.max(0, Math.round(x));
  const y0 = Math.max(0, Math.round(y));
  const w = Math.min(image.width - x0, Math.round(width));
  const h = Math.min(image.height - y0, Math.round(height));
  const rgba = Buffer.alloc(w * h * 4);
  for (let row = 0; row < h; row++) {
    image.rgba.copy(rgba, row * w * 4, ((y0 + row) * image.width + x0) * 4, ((y0 + row) * image.width + x0 + w) * 4);
  }
  return { width: w, height: h, rgba };
}

export const pixel = (image, x, y) => [
  ...image.rgba.subarray((y * image.width + x) * 4, (y * image.width + x) * 4 + 4),
];

// ---- artefacts for a person to look at ----

export const artifactsDir = process.env.BRIVEL_ARTIFACTS_DIR || path.join(repo, 'test-artifacts');

// WebDriver's element shots come back black here, so the viewport shot is cut to the rectangle.
// The main window as the X server shows it (the web view fills it, so its origin is the
// viewport's). Read from the screen rather than asked of the driver: the page is painted without
// compositing, and the driver's snapshot waits for a composited frame that never comes.
function windowShot(app, id) {
  return new Promise((resolve, reject) =>
    execFile(
      'import',
      ['-window', id, '-depth', '8', 'png32:-'],
      { env: app.x.env, encoding: 'buffer', maxBuffer: 64 << 20, timeout: 20000 },
      (error, stdout) => (error ? reject(error) : resolve(stdout)),
    ),
  );
}

export async function saveViewportShot(app, name, rect) {
  const shot = decodePng(await windowShot(app, await app.mainWindow()));
  const image = rect ? cropImage(shot, rect) : shot;
  fs.mkdirSync(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, name);
  fs.writeFileSync(file, encodePng(image));
  return { file, image };
}

// ---- the road of a capture ----

// Signed in through the form, with the 1000 ms collapse behind us.
export async function signInAndSettle(app) {
  await signInThroughForm(app, DEMO);
  await waitForScreen(app, 'screen-main');
  await waitForInnerHeight(app, 56);
}

// New, as a user presses it, up to the crop overlay shown over the full-screen window.
export async function newCaptureToOverlay(app) {
  await click(app, 'btn-new-capture');
  await waitFor('the crop overlay', () => isShown(app, 'crop-overlay'), 15000);
  await waitFor('the window in full screen', () => isFullscreen(app), 5000);
  await waitFor(
    'the page filling the screen',
    () => app.exec('return innerWidth === screen.width && innerHeight === screen.height'),
    5000,
  );
}

// The panel shown and done sliding in: clicks aimed at it while it moves land elsewhere.
export async function waitForPanelSettled(app) {
  await waitFor('the panel in place', () =>
    app.exec(`
    const panel = document.getElementById('expand-panel');
    return !panel.classList.contains('hidden') && panel.getAnimations().length === 0 &&
      panel.getBoundingClientRect().y === document.getElementById('slim-toolbar').getBoundingClientRect().bottom;`),
  );
}

export async function useFullScreen(app) {
  await click(app, 'btn-crop-fullscreen');
  await waitForText(app, 'last-capture-title', 'Screenshot ready');
  await waitForInnerHeight(app, 520);
  await waitForPanelSettled(app);
}

// Each tag clicked once, as a user does: waiting to see it chosen before the next.
export async function chooseTags(app, tags) {
  for (const tag of tags) {
    const pill = await app.driver.findElement(By.css(`.tag-pill[data-tag="${tag}"]`));
    await pill.click();
    await waitFor(
      `the tag ${tag} chosen`,
      async () => (await pill.getAttribute('class')).split(' ').includes('selected'),
      3000,
    );
  }
}

export const selectedTags = (app) =>
  app.exec("return [...document.querySelectorAll('.tag-pill.selected')].map((e) => e.getAttribute('data-tag'))");

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
