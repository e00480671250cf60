// The page's window commands through the real bridge, seen on the X server; the dashboard opener;
// navigation out of the app.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { startBrivel, fakeLauncher, sleep, waitFor } from './harness.js';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brivel-window-'));
const launcher = fakeLauncher(dir, { exitCode: 1, delayMs: 800 });
let app;
let main;

before(async () => {
  app = await startBrivel({ launcher: launcher.file });
  main = await app.mainWindow();
});
after(async () => {
  await app?.stop();
  fs.rmSync(dir, { recursive: true, force: true });
});

test('toggle_window hides main, then shows it again where it was', async () => {
  const before = await app.x.geometry(main);
  assert.deepEqual(await app.invoke('toggle_window'), { ok: true, value: null });
  await waitFor('main hidden', async () => !(await app.x.mapped(main)));
  assert.deepEqual(await app.invoke('toggle_window'), { ok: true, value: null });
  await waitFor('main shown', () => app.x.mapped(main));
  await waitFor('main focused', async () => (await app.x.activeWindow()) === Number.parseInt(main, 16));
  const after = await app.x.geometry(main);
  assert.deepEqual([after.x, after.y], [before.x, before.y]);
});

test('resize_window sets the inner size to 680 x height device pixels', async () => {
  for (const height of [56, 520]) {
    assert.deepEqual(await app.invoke('resize_window', { height }), { ok: true, value: null });
    await waitFor(`inner size 680 x ${height}`, async () => {
      const g = await app.x.geometry(main);
      return g.width === 680 && g.height === height;
    });
  }
});

test('resize_window without a whole-number height is rejected and changes nothing', async () => {
  for (const args of [{}, { height: -1 }, { height: 56.5 }, { height: '56' }]) {
    const r = await app.invoke('resize_window', args);
    assert.equal(r.ok, false, JSON.stringify(args));
    assert.match(r.error, /resize_window/);
  }
  const g = await app.x.geometry(main);
  assert.deepEqual([g.width, g.height], [680, 520]);
});

test('enter_fullscreen and exit_fullscreen show in _NET_WM_STATE', async () => {
  assert.deepEqual(await app.invoke('enter_fullscreen'), { ok: true, value: null });
  await waitFor('full screen on', async () => (await app.x.netWmState(main)).includes('_NET_WM_STATE_FULLSCREEN'));
  assert.deepEqual(await app.invoke('exit_fullscreen'), { ok: true, value: null });
  await waitFor('full screen off', async () => !(await app.x.netWmState(main)).includes('_NET_WM_STATE_FULLSCREEN'));
  await waitFor('the size back', async () => (await app.x.geometry(main)).height === 520);
});

test('open_dashboard answers only after the launcher ended; exit status 1 rejects with "Launcher "', async () => {
  const started = Date.now();
  const r = await app.invoke('open_dashboard');
  const elapsed = Date.now() - started;
  assert.equal(r.ok, false);
  assert.match(r.error, /^Launcher /);
  assert.ok(elapsed >= 750, `answered after ${elapsed} ms`);
  assert.equal(launcher.calls().length, 1, 'the launcher had finished when the answer came');
  // What the program set in its environment for WebKit is not passed on; the rest is.
  const names = launcher.environment();
  assert.ok(names.includes('DISPLAY'), names.join(' '));
  assert.ok(!names.includes('WEBKIT_DISABLE_COMPOSITING_MODE'), names.join(' '));
});

test('a navigation to an outside address opens in the browser and the page stays', async () => {
  const before = await app.exec('return location.href');
  const calls = launcher.calls().length;
  await app.exec('location.href = "https://example.org/outside?a=1"');
  await waitFor('the launcher', () => launcher.calls().length === calls + 1);
  // A link that opens a new window, clicked as a user would (script-opened windows are blocked).
  await app.exec(`
    const a = document.createElement('a');
    a.id = 'outside-link';
    a.href = 'https://example.org/new-window';
    a.target = '_blank';
    a.textContent = 'outside';
    a.style.cssText = 'position:fixed;left:10px;top:10px;z-index:2147483647;background:#fff;padding:8px';
    document.body.appendChild(a);`);
  await app.driver.findElement(By.id('outside-link')).click();
  await waitFor('the launcher again', () => launcher.calls().length === calls + 2);
  assert.deepEqual(launcher.calls().slice(calls), [
    'https://example.org/outside?a=1',
    'https://example.org/new-window',
  ]);
  await sleep(300);
  assert.equal(await app.exec('return location.href'), before);
  assert.deepEqual(await app.invoke('is_authenticated'), { ok: true, value: false });
});
