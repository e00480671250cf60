// A long session in the real program against the dev backend: thousands of answers that carry
// rows, saves through the bridge and through the page's buttons, reloads in between and calls of
// every odd shape. The process must live to the end, every call must be answered once, and its
// resident memory must level off. The figures go to the suite's output.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startBrivel, waitFor, sleep } from './harness.js';
import {
  startPageBackend,
  signInAndSettle,
  newCaptureToOverlay,
  useFullScreen,
  click,
  waitForText,
  waitForInnerHeight,
  waitForScreen,
} from './page_helpers.js';

const LISTINGS = Number(process.env.BRIVEL_SOAK_LISTINGS || 2000);
const UPLOADS = Number(process.env.BRIVEL_SOAK_UPLOADS || 50);
const SAVES = Number(process.env.BRIVEL_SOAK_SAVES || 8);

let backend;
let app;
let cacheHome;

const residentKiB = () => {
  const status = fs.readFileSync(`/proc/${app.pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
};
const report = (line) => process.stdout.write(`# soak: ${line}\n`);

before(async () => {
  backend = await startPageBackend();
  // A cache folder left with wider rights by an older build.
  cacheHome = fs.mkdtempSync(path.join(os.tmpdir(), 'brivel-soak-cache-'));
  fs.mkdirSync(path.join(cacheHome, 'brivel'), { mode: 0o755 });
  fs.chmodSync(path.join(cacheHome, 'brivel'), 0o755);
  app = await startBrivel({ tray: false, env: { XDG_CACHE_HOME: cacheHome } });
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
