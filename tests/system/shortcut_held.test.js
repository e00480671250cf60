// Ctrl+Shift+X already held by another X client when the program starts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrivel, sleep, waitFor } from './harness.js';

let app;
before(async () => {
  app = await startBrivel({ grabShortcutFirst: true });
});
after(async () => {
  await app?.stop();
});

test('start-up succeeds and the tray works; the shortcut reaches the other client, not the page', async () => {
  const main = await app.mainWindow();
  assert.equal(await app.x.mapped(main), true);
  assert.deepEqual(await app.invoke('is_authenticated'), { ok: true, value: false });
  await app.record('hotkey-capture');

  const icon = await waitFor('the menu tray icon', () => app.x.trayIcon(`${app.pid}-0`));
  await app.x.click(icon, 1);
  await waitFor('main hidden by the tray click', async () => !(await app.x.mapped(main)));
  await waitFor('the tray menu', () => app.x.popupMenu());
  await app.x.key('Escape');

  await app.x.key('ctrl+shift+x');
  await sleep(800);
  assert.equal(await app.x.mapped(main), false);
  assert.deepEqual(await app.seen('hotkey-capture'), []);
});
