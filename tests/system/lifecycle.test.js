// How the process ends: closing main leaves it running; the tray's Quit ends it with 0; the pages'
// local storage outlives the run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startBrivel, sleep, waitFor } from './harness.js';

async function exitCode(app, ms = 15000) {
  const timer = sleep(ms).then(() => 'still running');
  const r = await Promise.race([app.exited, timer]);
  return r === 'still running' ? r : r.code;
}

test('closing main leaves the process running; Quit Brivel then exits with 0', async () => {
  const app = await startBrivel();
  try {
    const main = await app.mainWindow();
    await app.x.closeWindow(main);
    await waitFor('main to go away', async () => !(await app.window('Brivel')));
    await sleep(1500);
    assert.equal(app.running(), true, 'still running with main closed');
    // xdotool and xwininfo can come back empty on a loaded machine: ask again before failing.
    assert.ok(await waitFor('overlay still exists', () => app.window('Brivel Capture'), 5000), 'overlay still exists');
    assert.ok(await app.x.trayIcon('main'), 'configured tray icon still there');
    await app.chooseFromTrayMenu('quit');
    assert.equal(await exitCode(app), 0);
  } finally {
    await app.stop();
  }
});

test('Quit Brivel exits with 0, and local storage is there on the next run', async () => {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'brivel-data-'));
  try {
    const first = await startBrivel({ dataHome });
    try {
      await first.exec('localStorage.setItem("brivel-system-test", "kept " + "\\u2028 value")');
      await first.chooseFromTrayMenu('quit');
      assert.equal(await exitCode(first), 0);
    } finally {
      await first.stop();
    }
    const second = await startBrivel({ dataHome });
    try {
      assert.equal(await second.exec('return localStorage.getItem("brivel-system-test")'), 'kept \u2028 value');
      assert.equal(fs.statSync(path.join(dataHome, 'brivel')).mode & 0o777, 0o700);
    } finally {
      await second.stop();
    }
  } finally {
    fs.rmSync(dataHome, { recursive: true, force: true });
  }
});
