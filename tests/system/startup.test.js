// Start-up as a user meets it, and the bridge through the real page: windows, the configured tray
// icon, the first command, rejections, dropped requests, events and large or awkward payloads.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startBrivel, sleep } from './harness.js';

let app;
before(async () => {
  app = await startBrivel();
});
after(async () => {
  await app?.stop();
});

test('is_authenticated as the first command answers false', async () => {
  assert.deepEqual(await app.invoke('is_authenticated'), { ok: true, value: false });
});

test('main is mapped, centred, 680 x 520 and titled "Brivel"', async () => {
  const id = await app.mainWindow();
  const g = await app.x.geometry(id);
  assert.equal(g.mapState, 'IsViewable');
  assert.deepEqual([g.width, g.height], [680, 520]);
  const f = await app.x.frameExtents(id);
  const centreX = g.x - f.left + (g.width + f.left + f.right) / 2;
  const centreY = g.y - f.top + (g.height + f.top + f.bottom) / 2;
  // Centred as placed before the window manager adds its frame: within the frame's size.
  assert.ok(Math.abs(centreX - 960) <= f.left + f.right + 1, `horizontal centre ${centreX}`);
  assert.ok(Math.abs(centreY - 540) <= f.top + f.bottom + 1, `vertical centre ${centreY}`);
  assert.match(await app.x.prop(id, '_NET_WM_NAME'), /= "Brivel"$/);
  assert.equal(await app.x.activeWindow(), Number.parseInt(id, 16), 'focused when created');
  assert.deepEqual(await app.x.netWmState(id), [], 'an ordinary window: not full screen, not above');
});

async function overlayNeverMapped() {
  const id = await app.window('Brivel Capture');
  assert.ok(id, 'the overlay window exists');
  assert.equal((await app.x.geometry(id)).mapState, 'IsUnMapped');
  // A window manager marks every window it ever managed with WM_STATE.
  assert.match(await app.x.prop(id, 'WM_STATE'), /not found/);
}

test('overlay exists and is not mapped', overlayNeverMapped);

test('the configured tray icon embeds in the tray', async () => {
  const icon = await app.x.trayIcon('main');
  assert.ok(icon, 'an icon window with the id "main"');
  assert.notEqual(await app.x.parent(icon), await app.x.rootId(), 'reparented into the tray');
});

test('an unknown command is rejected with "Command X not found"', async () => {
  assert.deepEqual(await app.invoke('no_such_command', { a: 1 }), {
    ok: false,
    error: 'Command no_such_command not found',
  });
});

test('a request without the current key gets no answer, and the bridge keeps working', async () => {
  for (const message of [
    { cmd: 'is_authenticated', args: {} },
    { cmd: 'is_authenticated', args: {}, key: 'A'.repeat(20) },
    { cmd: 'no_such_command', args: {}, key: '' },
    // The shape that carries long texts beside the JSON text: without the key, or not all texts.
    [JSON.stringify({ cmd: 'is_authenticated', args: { a: null }, large: ['a'] }), 'x'],
    ['{}', 5],
    [],
  ]) {
    const outcome = await app.execAsync(
      `
      const [message, done] = arguments;
      const timer = setTimeout(() => done('no answer'), 1500);
      window.webkit.messageHandlers.brivel.postMessage(message).then(
        (v) => { clearTimeout(timer); done({ answered: v === undefined ? 'undefined' : v }); },
        (e) => { clearTimeout(timer); done({ rejected: String(e) }); });
    `,
      message,
    );
    assert.equal(outcome, 'no answer', JSON.stringify(message));
  }
  assert.deepEqual(await app.invoke('is_authenticated'), { ok: true, value: false });
});

// Emits `payload` through plugin:event|emit and reports whether a page listener got it unchanged.
const roundTrip = `
  const [text, repeat, done] = arguments;
  (async () => {
    const payload = typeof text === 'string' ? text.repeat(repeat) : text;
    let got;
    const unlisten = await window.__BRIVEL__.event.listen('payload-check', (e) => { got = e; });
    const answer = await window.__BRIVEL_INTERNALS__.invoke('plugin:event|emit', { event: 'payload-check', payload });
    for (let i = 0; i < 400 && got === undefined; i++) await new Promise((r) => setTimeout(r, 25));
    await unlisten();
    done({
      answer,
      event: got && got.event,
      // Strings compared in the page; objects come back for a deep comparison.
      same: got !== undefined && (typeof payload !== 'string' || got.payload === payload),
      length: got && typeof got.payload === 'string' ? got.payload.length : null,
      ...(typeof text === 'string' ? {} : { payload: got && got.payload }),
    });
  })().catch((e) => done({ error: String(e) }));
`;

test('an emitted event reaches a page listener with its payload', async () => {
  const payload = { n: [1, 2.5, null, true, 'x'], note: 'hello', nested: { a: {} } };
  const r = await app.execAsync(roundTrip, payload, 1);
  assert.deepEqual(r, { answer: null, event: 'payload-check', same: true, length: null, payload });
});

test('a payload with a "__proto__" key arrives as data, not as a prototype', async () => {
  const r = await app.execAsync(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const payload = JSON.parse('{"__proto__": {"polluted": true}, "n": 1}');
      let got;
      const unlisten = await window.__BRIVEL__.event.listen('proto-check', (e) => { got = e.payload; });
      await window.__BRIVEL_INTERNALS__.invoke('plugin:event|emit', { event: 'proto-check', payload });
      for (let i = 0; i < 400 && got === undefined; i++) await new Promise((r) => setTimeout(r, 25));
      await unlisten();
      done({
        keys: Object.keys(got),
        inherited: got.polluted === true,
        plainObject: Object.getPrototypeOf(got) === Object.prototype,
      });
    })().catch((e) => done({ error: String(e) }));`);
  assert.deepEqual(r, { keys: ['__proto__', 'n'], inherited: false, plainObject: true });
});

test('awkward characters arrive intact both ways', async () => {
  const awkward = [
    '"double" \'single\' `back`',
    'back\\slash \\" \\\\n \\u2028',
    '</script><script>window.__pwned = 1</script>',
    'line\u2028separator\u2029paragraph',
    'nul\u0000 tab\t newline\n cr\r',
    'emoji 😀 and ${template} and <!-- comment',
  ];
  for (const text of awkward) {
    const r = await app.execAsync(roundTrip, text, 1);
    assert.deepEqual(
      r,
      { answer: null, event: 'payload-check', same: true, length: text.length },
      JSON.stringify(text),
    );
  }
  assert.equal(await app.exec('return window.__pwned === undefined'), true);
});

test('a 10 MB argument and a 10 MB event payload arrive intact', async () => {
  const unit = 'abcdefghij"\\</script>\u2028'; // 25 characters
  const repeat = 400000; // 10,000,000 characters
  const r = await app.execAsync(roundTrip, unit, repeat);
  assert.deepEqual(r, { answer: null, event: 'payload-check', same: true, length: unit.length * repeat });
  // Long enough to go beside the call's JSON, with a NUL and characters past the BMP.
  const awkward = 'nul\u0000 \u00e9 \u{1F600} tab\t';
  const long = await app.execAsync(roundTrip, awkward, 20000);
  assert.deepEqual(long, { answer: null, event: 'payload-check', same: true, length: awkward.length * 20000 });
});

test('the web view data and cache folders are private to the user', async () => {
  for (const dir of [path.join(app.dataHome, 'brivel'), path.join(app.env.XDG_CACHE_HOME, 'brivel')]) {
    assert.equal(fs.statSync(dir).mode & 0o777, 0o700, dir);
  }
});

test('overlay is still not mapped after the session', async () => {
  await sleep(100);
  await overlayNeverMapped();
});
