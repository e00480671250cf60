// Ctrl+Shift+X from anywhere on the display.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrivel, sleep, waitFor } from './harness.js';

let app;
before(async () => {
  app = await startBrivel();
});
after(async () => {
  await app?.stop();
});

test('with main hidden, the shortcut shows and focuses it and sends one hotkey-capture; the release sends none', async () => {
  const main = await app.mainWindow();
  await app.record('hotkey-capture');
  assert.deepEqual(await app.invoke('toggle_window'), { ok: true, value: null });
  await waitFor('main hidden', async () => !(await app.x.mapped(main)));

  await app.x.keyDown('ctrl+shift+x');
  await waitFor('main shown', () => app.x.mapped(main));
  await waitFor('main focused', async () => (await app.x.activeWindow()) === Number.parseInt(main, 16));
  await waitFor('one event', async () => (await app.seen('hotkey-capture')).length === 1);
  await sleep(300);
  await app.x.keyUp('ctrl+shift+x');
  await sleep(700);
  assert.deepEqual(await app.seen('hotkey-capture'), [null]);
});

test('a second press sends one more event', async () => {
  await app.x.key('ctrl+shift+x');
  await waitFor('two events', async () => (await app.seen('hotkey-capture')).length === 2);
  await sleep(500);
  assert.deepEqual(await app.seen('hotkey-capture'), [null, null]);
});

test('with main closed the shortcut does nothing and the program keeps running', async () => {
  await app.x.closeWindow(await app.mainWindow());
  await waitFor('main to go away', async () => !(await app.window('Brivel')));
  await app.x.key('ctrl+shift+x');
  await sleep(800);
  assert.equal(app.running(), true);
  assert.equal(await app.window('Brivel'), null);
  const overlay = await app.window('Brivel Capture');
  assert.equal(await app.x.mapped(overlay), false);
});
