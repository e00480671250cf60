// No tray host on the display: start-up still succeeds; the toolbar and the shortcut keep working.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrivel, waitFor } from './harness.js';

let app;
before(async () => {
  app = await startBrivel({ tray: false });
});
after(async () => {
  await app?.stop();
});

test('without a tray the program starts, its commands answer and the shortcut brings main back', async () => {
  const main = await app.mainWindow();
  assert.equal(await app.x.mapped(main), true);
  assert.equal(await app.x.trayIcon('main'), null, 'no icon is embedded anywhere');
  assert.deepEqual(await app.invoke('is_authenticated'), { ok: true, value: false });
  await app.record('hotkey-capture');
  assert.deepEqual(await app.invoke('toggle_window'), { ok: true, value: null });
  await waitFor('main hidden', async () => !(await app.x.mapped(main)));
  await app.x.key('ctrl+shift+x');
  await waitFor('main shown', () => app.x.mapped(main));
  await waitFor('one event', async () => (await app.seen('hotkey-capture')).length === 1);
});
