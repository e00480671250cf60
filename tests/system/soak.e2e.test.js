// A long session in the real program against the dev backend, with a busy desktop on the screen:
// thousands of answers that carry rows, captures, saves through the bridge and through the page's
// buttons, megabyte events, reloads in between and calls of every odd shape. The process must
// live to the end, every call must be answered once, and its memory must level off: what an event
// carried is not kept after it. The figures go to the suite's output.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { startBrivel, waitFor, sleep, repo } from './harness.js';
import {
  startPageBackend,
  signInAndSettle,
  newCaptureToOverlay,
  useFullScreen,
  click,
  isShown,
  waitForText,
  waitForInnerHeight,
  waitForScreen,
} from './page_helpers.js';

const execFileAsync = promisify(execFile);

const LISTINGS = Number(process.env.BRIVEL_SOAK_LISTINGS || 2000);
const UPLOADS = Number(process.env.BRIVEL_SOAK_UPLOADS || 50);
const SAVES = Number(process.env.BRIVEL_SOAK_SAVES || 8);
const CAPTURES = Number(process.env.BRIVEL_SOAK_CAPTURES || 10);
const EMITS = Number(process.env.BRIVEL_SOAK_EMITS || 40);

let backend;
let app;
let cacheHome;

const residentKiB = () => {
  const status = fs.readFileSync(`/proc/${app.pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
};
// The program's private memory (heap and other anonymous pages), which is where a kept payload
// would stay; file pages come and go with the libraries' use.
const anonymousKiB = () => {
  const rollup = fs.readFileSync(`/proc/${app.pid}/smaps_rollup`, 'utf8');
  return Number(/^Anonymous:\s+(\d+)/m.exec(rollup)[1]);
};
// Growth per event in bytes over samples taken after each event, warm-up already behind: the
// median of the first three against the median of the last three, so that a buffer that one
// sample finds still in use (or already given back) does not count.
const median3 = (values) => [...values].sort((a, b) => a - b)[1];
const growthPerEvent = (samples) =>
  ((median3(samples.slice(-3)) - median3(samples.slice(0, 3))) * 1024) / (samples.length - 3);
const report = (line) => process.stdout.write(`# soak: ${line}\n`);

before(async () => {
  // The captures copy a realistic desktop, whose PNG runs to about a megabyte of base64.
  cacheHome = fs.mkdtempSync(path.join(os.tmpdir(), 'brivel-soak-cache-'));
  const desktop = path.join(cacheHome, 'desktop.png');
  const drawn = execFileAsync(path.join(repo, 'bench/screen/draw-screen'), ['1920', '1080', desktop]);
  backend = await startPageBackend();
  // A cache folder left with wider rights by an older build.
  fs.mkdirSync(path.join(cacheHome, 'brivel'), { mode: 0o755 });
  fs.chmodSync(path.join(cacheHome, 'brivel'), 0o755);
  // Two malloc arenas and a fixed mmap threshold: large buffers go back to the system when they
  // are freed, and the free memory the allocator holds on to does not grow with the machine's core
  // count over dozens of captures. What stays is what the program keeps.
  app = await startBrivel({
    tray: false,
    env: {
      XDG_CACHE_HOME: cacheHome,
      GLIBC_TUNABLES: 'glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=131072',
    },
  });
  await drawn;
  // display sets the root's background and leaves; its exit status says nothing of that.
  await execFileAsync('display', ['-window', 'root', desktop], { env: app.x.env }).catch(() => {});
  await signInAndSettle(app);
});

after(async () => {
  await app?.stop();
  await backend?.stop();
  if (cacheHome) fs.rmSync(cacheHome, { recursive: true, force: true });
});

// Runs `count` calls of one command from the page, `lanes` at a time, and tallies the answers.
const loopScript = `
  const [cmd, args, count, lanes, check, done] = arguments;
  const verdict = new Function('value', check);
  const tally = { resolved: 0, rejected: 0, wrong: 0, sample: null };
  let next = 0;
  async function lane() {
    while (next < count) {
      next++;
      try {
        const value = await window.__BRIVEL_INTERNALS__.invoke(cmd, args);
        tally.resolved++;
        if (!verdict(value)) { tally.wrong++; tally.sample = value; }
      } catch (e) {
        tally.rejected++;
        tally.sample = String(e);
      }
    }
  }
  Promise.all(Array.from({ length: lanes }, lane)).then(() => done(tally));`;

const png1x1 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

test('uploads from the page answer in the order success, screenshot_id, error, every time', async () => {
  const args = { imageBase64: png1x1, filename: 'capture-soak.png', tags: ['soak'], note: 'n', intent: 'soak' };
  const tally = await app.execAsync(
    loopScript,
    'upload_capture',
    args,
    UPLOADS,
    1,
    'return value && value.success === true && JSON.stringify(Object.keys(value)) === \'["success","screenshot_id","error"]\';',
  );
  report(`${UPLOADS} uploads: ${JSON.stringify(tally)}`);
  assert.deepEqual(tally, { resolved: UPLOADS, rejected: 0, wrong: 0, sample: null });
  assert.equal((await backend.rows()).length, UPLOADS);
});

test('thousands of listings with five rows each are answered, and memory levels off', async () => {
  const check =
    'return Array.isArray(value) && value.length === 5 && value.every((r) => typeof r.image_url === "string");';
  const blocks = 4;
  const per = Math.ceil(LISTINGS / blocks);
  const rss = [residentKiB()];
  for (let b = 0; b < blocks; b++) {
    const tally = await app.execAsync(loopScript, 'get_recent_captures', { limit: 5 }, per, 4, check);
    assert.deepEqual(tally, { resolved: per, rejected: 0, wrong: 0, sample: null }, `block ${b}`);
    rss.push(residentKiB());
  }
  report(`${per * blocks} listings, resident KiB at start and after each block: ${rss.join(' ')}`);
  assert.ok(app.running(), 'the program is alive');
  // The first block warms caches up; after it, growth stays small against the whole run.
  const later = rss.at(-1) - rss[1];
  assert.ok(later < 64 * 1024, `resident memory kept growing by ${later} KiB after the first block`);
});

test('calls of every odd shape are answered, the refused ones at once', async () => {
  const answers = await app.execAsync(`
    const done = arguments[arguments.length - 1];
    const cyclic = {}; cyclic.self = cyclic;
    const calls = [
      ['get_recent_captures', null], ['get_recent_captures', 5], ['get_recent_captures', [1]],
      ['get_recent_captures', 'text'], ['get_recent_captures', { limit: () => 5 }], ['get_recent_captures', cyclic],
      ['plugin:fs|write_file', 5], ['plugin:fs|write_file', null], ['is_authenticated', [1, 2]],
      [5, {}], [null, {}], [{ name: 'x' }, {}],
    ];
    Promise.all(calls.map(([cmd, args]) => {
      const timer = new Promise((r) => setTimeout(() => r('no answer'), 10000));
      const call = window.__BRIVEL_INTERNALS__.invoke(cmd, args).then((v) => ({ ok: v }), (e) => ({ error: String(e) }));
      return Promise.race([call, timer]);
    })).then(done);`);
  const [nul, five, seq, text, fn, cyclic, fsFive, fsNull, authSeq, num, nullName, objName] = answers;
  const reader = (what) => ({ error: `invalid args \`limit\` for command \`get_recent_captures\`: ${what}` });
  assert.deepEqual(nul, reader('invalid type: null, expected a map'));
  assert.deepEqual(five, reader('invalid type: integer `5`, expected a map'));
  assert.deepEqual(seq, reader('invalid type: sequence, expected a map'));
  assert.deepEqual(text, reader('invalid type: string "text", expected a map'));
  // JSON carries no functions: the member is gone, so the key is missing.
  assert.deepEqual(fn, reader('command get_recent_captures missing required key limit'));
  assert.match(cyclic.error, /cycl|circular/i);
  for (const refused of [fsFive, fsNull])
    assert.deepEqual(refused, { error: 'Command plugin:fs|write_file not allowed by ACL' });
  // A command without arguments ignores what it is given.
  assert.deepEqual(authSeq, { ok: true });
  for (const bad of [num, nullName, objName]) assert.deepEqual(bad, { error: "the call's command name is not a text" });
});

// Every call with the key is answered once: a text with a lone surrogate is sent as one the host
// reads, and a text the host cannot read (a number out of range, text after the message, arrays
// nested past the limit) is refused with the reason rather than left pending.
test('calls the host cannot read are refused, never left pending, and nesting stops at the door', async () => {
  const answers = await app.execAsync(`
    const done = arguments[arguments.length - 1];
    const internals = window.__BRIVEL_INTERNALS__;
    const settle = (call) => Promise.race([
      call.then((v) => ({ ok: v }), (e) => ({ error: String(e) })),
      new Promise((r) => setTimeout(() => r('no answer'), 10000)),
    ]);
    // The bridge's message text as a page script could spoil it on the way out.
    const spoilt = (mangle, cmd, args) => {
      const original = JSON.stringify;
      JSON.stringify = (value, ...rest) => {
        const text = original(value, ...rest);
        return value && typeof value === 'object' && 'key' in value ? mangle(text) : text;
      };
      try {
        return internals.invoke(cmd, args);
      } finally {
        JSON.stringify = original;
      }
    };
    const nested = (depth) => { let v = 1; for (let i = 0; i < depth; i++) v = [v]; return v; };
    const depthOf = (v) => { let d = 0; while (Array.isArray(v)) { v = v[0]; d++; } return d; };
    window.__deep = [];
    window.__BRIVEL__.event.listen('soak-deep', (e) => window.__deep.push(depthOf(e.payload))).then(async () => {
      const out = await Promise.all([
        settle(internals.invoke('is_authenticated', { note: '\\ud800' })),
        settle(internals.invoke('get_recent_captures', { limit: 5, note: 'a\\udc00\\ud800' })),
        settle(internals.invoke('no_such\\ud800', {})),
        settle(spoilt((t) => t.replace('"args":{', '"args":{"n":1e999,'), 'is_authenticated', {})),
        settle(spoilt((t) => t + ' junk', 'get_recent_captures', { limit: 5 })),
        settle(window.__BRIVEL__.event.emit('snip-error', nested(30000))),
        // The message and its arguments are two levels of the limit.
        settle(window.__BRIVEL__.event.emit('soak-deep', nested(1022))),
        settle(window.__BRIVEL__.event.emit('soak-deep', nested(1023))),
      ]);
      await new Promise((r) => setTimeout(r, 500));
      done({ out, deep: window.__deep });
    });`);
  const [surrogate, listing, unknown, huge, junk, deepest, under, over] = answers.out;
  assert.equal(typeof surrogate.ok, 'boolean', JSON.stringify(surrogate));
  assert.ok(Array.isArray(listing.ok), JSON.stringify(listing));
  assert.deepEqual(unknown, { error: 'Command no_such\ufffd not found' });
  const unreadable = { error: 'the call cannot be read: not JSON that the host can read' };
  assert.deepEqual(huge, unreadable);
  assert.deepEqual(junk, unreadable);
  const tooDeep = { error: 'the call cannot be read: arrays and objects nested deeper than 1024 levels' };
  assert.deepEqual(deepest, tooDeep);
  assert.deepEqual(under, { ok: null });
  assert.deepEqual(over, tooDeep);
  assert.deepEqual(answers.deep, [1022], 'the payload within the limit delivered whole, the deeper one not at all');
  assert.ok(app.running(), 'the program is alive');
});

// The page's own listeners register in a fixed order, so a new document's callback ids repeat the
// old one's: a listener left behind by the old document would be called a second time.
test('after reloads every host event reaches each listener once', async () => {
  for (let reload = 0; reload < 2; reload++) {
    await app.driver.navigate().refresh();
    await waitFor(
      'the reloaded page',
      () => app.exec('return document.readyState === "complete" && !!window.__BRIVEL_INTERNALS__'),
      10000,
    );
    await waitForScreen(app, 'screen-main', 15000);
  }
  await app.record('hotkey-capture');
  await app.x.key('ctrl+shift+x');
  await waitFor('the shortcut event', async () => (await app.seen('hotkey-capture')).length > 0, 10000);
  await sleep(1000);
  assert.equal((await app.seen('hotkey-capture')).length, 1);
  assert.ok(app.running());
});

// Each capture's image reaches the page as one event of about a megabyte of text.
test('captures of a busy desktop leave nothing of their image behind', async () => {
  await app.execAsync(`
    const done = arguments[arguments.length - 1];
    window.__captured = [];
    window.__BRIVEL__.event.listen('snip-complete', (e) => window.__captured.push(e.payload.length)).then(() => done(true));`);
  const captureAndCancel = async () => {
    await newCaptureToOverlay(app);
    await click(app, 'btn-crop-cancel');
    await waitFor('the crop overlay gone', async () => !(await isShown(app, 'crop-overlay')), 10000);
    await waitForInnerHeight(app, 56, 6000);
  };
  const warmUp = 4;
  for (let i = 0; i < warmUp; i++) await captureAndCancel();
  const samples = [];
  for (let i = 0; i < CAPTURES; i++) {
    await captureAndCancel();
    samples.push(anonymousKiB());
  }
  const lengths = await app.exec('return window.__captured');
  assert.equal(lengths.length, warmUp + CAPTURES, 'one capture delivered per New');
  const text = Math.min(...lengths);
  assert.ok(text > 500000, `the desktop's capture is ${text} characters: is the busy desktop on the screen?`);
  const perCapture = growthPerEvent(samples);
  report(`${CAPTURES} captures of ${text} characters, anonymous KiB after each: ${samples.join(' ')}`);
  report(`memory kept per capture: ${Math.round(perCapture)} bytes`);
  assert.ok(app.running(), 'the program is alive');
  assert.ok(perCapture < text / 2, `${Math.round(perCapture)} bytes kept per capture of ${text} characters`);
});

// The page's own events, with megabyte texts, to a listener of its own.
test('megabyte texts emitted by the page reach its listener and are not kept', async () => {
  await app.execAsync(`
    const done = arguments[arguments.length - 1];
    window.__echo = [];
    window.__echoText = 'e'.repeat(1 << 20);
    window.__BRIVEL__.event.listen('soak-echo', (e) => {
      const p = e.payload;
      window.__echo.push(p.length === (1 << 20) && p.startsWith('e'.repeat(1000)) ? p.at(-1) : 'damaged');
    }).then(() => done(true));`);
  const emit = (i) =>
    app.execAsync(
      `
      const [i, done] = arguments;
      const text = window.__echoText.slice(1) + String(i % 10);
      window.__BRIVEL__.event.emit('soak-echo', text).then(() => done(true), (e) => done(String(e)));`,
      i,
    );
  const delivered = (n) =>
    waitFor(`${n} echoes`, async () => (await app.exec('return window.__echo.length')) >= n, 20000);
  const warmUp = 10;
  for (let i = 0; i < warmUp; i++) {
    assert.equal(await emit(i), true);
    await delivered(i + 1);
  }
  const samples = [];
  for (let i = warmUp; i < warmUp + EMITS; i++) {
    assert.equal(await emit(i), true);
    await delivered(i + 1);
    samples.push(anonymousKiB());
  }
  const echoes = await app.exec('return window.__echo');
  assert.deepEqual(
    echoes,
    Array.from({ length: warmUp + EMITS }, (_, i) => String(i % 10)),
    'each text delivered once, whole',
  );
  const perEmit = growthPerEvent(samples);
  report(`${EMITS} emits of 1 MiB, anonymous KiB after each: ${samples.join(' ')}`);
  report(`memory kept per 1 MiB emit: ${Math.round(perEmit)} bytes`);
  assert.ok(perEmit < (1 << 20) / 4, `${Math.round(perEmit)} bytes kept per 1 MiB emit`);
});

test('full save cycles through the page buttons', async () => {
  await app.record('snip-complete');
  const before = (await backend.rows()).length;
  const rss = [residentKiB()];
  for (let i = 0; i < SAVES; i++) {
    await newCaptureToOverlay(app);
    await useFullScreen(app);
    await click(app, 'btn-save-capture');
    await waitForText(app, 'panel-status', 'Saved to your library.', 30000);
    await waitForInnerHeight(app, 56, 6000);
    rss.push(residentKiB());
  }
  report(`${SAVES} saves through the page, resident KiB after each: ${rss.join(' ')}`);
  assert.equal((await backend.rows()).length, before + SAVES);
  assert.equal((await app.seen('snip-complete')).length, SAVES, 'one capture delivered per New');
  assert.ok(app.running());
});

test('the cache folder is narrowed to the user', () => {
  assert.equal(fs.statSync(path.join(cacheHome, 'brivel')).mode & 0o777, 0o700);
});
