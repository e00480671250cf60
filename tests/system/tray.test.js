// The two tray icons: the configured one does nothing; the setup step's one toggles main and
// carries the menu.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startBrivel, fakeLauncher, sleep, waitFor } from './harness.js';
import { settings } from './settings.js';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brivel-tray-'));
const launcher = fakeLauncher(dir, { exitCode: 1 });
let app;
let main;
let icon;

before(async () => {
  app = await startBrivel({ launcher: launcher.file });
  main = await app.mainWindow();
  icon = await waitFor('the menu tray icon', () => app.x.trayIcon(`${app.pid}-0`));
});
after(async () => {
  await app?.stop();
  fs.rmSync(dir, { recursive: true, force: true });
});

async function closeMenu() {
  await app.x.key('Escape');
  await waitFor('the menu to close', async () => !(await app.x.popupMenu()));
}

test('a left click hides a visible main and opens the menu; another shows and focuses it', async () => {
  assert.equal(await app.x.mapped(main), true);
  const before = await app.x.geometry(main);
  await app.x.click(icon, 1);
  await waitFor('main hidden', async () => !(await app.x.mapped(main)));
  assert.ok(await waitFor('the menu', () => app.x.popupMenu()));
  await closeMenu();

  await app.x.click(icon, 1);
  await waitFor('main shown', () => app.x.mapped(main));
  await waitFor('main focused', async () => (await app.x.activeWindow()) === Number.parseInt(main, 16));
  assert.ok(await waitFor('the menu', () => app.x.popupMenu()));
  await closeMenu();
  const after = await app.x.geometry(main);
  assert.deepEqual([after.x, after.y], [before.x, before.y], 'shown where it was');
});

test('a right click opens the menu and leaves main as it was', async () => {
  await app.x.click(icon, 3);
  assert.ok(await waitFor('the menu', () => app.x.popupMenu()));
  await sleep(300);
  assert.equal(await app.x.mapped(main), true);
  await closeMenu();
});

test('clicks on the configured icon do nothing', async () => {
  const configured = await app.x.trayIcon('main');
  for (const button of [1, 3]) {
    await app.x.click(configured, button);
    await sleep(500);
    assert.equal(await app.x.mapped(main), true, `button ${button}`);
    assert.equal(await app.x.popupMenu(), null, `button ${button}`);
  }
});

test('Open Dashboard with a failing launcher shows nothing and the program keeps running', async () => {
  await app.chooseFromTrayMenu('dashboard');
  await waitFor('the launcher to run', () => launcher.calls().length === 1);
  assert.equal(launcher.calls()[0], settings.dashboard_url);
  await sleep(500);
  assert.equal(app.running(), true);
  assert.equal(await app.x.popupMenu(), null);
  assert.deepEqual(await app.invoke('is_authenticated'), { ok: true, value: false });
});
