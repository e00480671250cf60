// A display scaled to 200 %: configured sizes are logical, resize_window sizes are device pixels, and
// the 500 x 44 logical minimum still holds.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrivel, waitFor } from './harness.js';

let app;
let main;
before(async () => {
  app = await startBrivel({ env: { GDK_SCALE: '2' } });
  main = await app.mainWindow();
});
after(async () => {
  await app?.stop();
});

test('main opens at 680 x 520 logical pixels', async () => {
  const g = await app.x.geometry(main);
  assert.deepEqual([g.width, g.height], [1360, 1040]);
});

test('resize_window sets device pixels, held at the logical minimum', async () => {
  assert.deepEqual(await app.invoke('resize_window', { height: 520 }), { ok: true, value: null });
  // 680 device pixels are 340 logical: the 500 logical minimum width wins.
  await waitFor('1000 x 520 device pixels', async () => {
    const g = await app.x.geometry(main);
    return g.width === 1000 && g.height === 520;
  });
  assert.deepEqual(await app.invoke('resize_window', { height: 56 }), { ok: true, value: null });
  // 56 device pixels are 28 logical: the 44 logical minimum height wins.
  await waitFor('1000 x 88 device pixels', async () => {
    const g = await app.x.geometry(main);
    return g.width === 1000 && g.height === 88;
  });
});
