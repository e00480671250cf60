// The crop overlay in the real program: a capture of a known screen, a region dragged with the
// pointer, the whole screenshot taken as it is, and Escape.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startBrivel, waitFor, sleep } from './harness.js';
import {
  startPageBackend,
  signInAndSettle,
  newCaptureToOverlay,
  click,
  elementState,
  isShown,
  isFullscreen,
  waitForText,
  waitForInnerHeight,
  waitForPanelSettled,
  lastCaptureImage,
  decodePng,
  pixel,
  sha256,
} from './page_helpers.js';

const SCREEN = { width: 1920, height: 1080 };

// A noise of two colours, set as the root window's background: any shift or scaling of a
// region shows as mismatching pixels.
const FG = [0x38, 0xbd, 0xf8];
const BG = [0x7a, 0x1f, 0x33];

function noiseBits({ width, height }) {
  let seed = 0x2545f491;
  const bits = Buffer.alloc((width / 8) * height);
  for (let i = 0; i < bits.length; i++) {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    bits[i] = seed & 255;
  }
  return bits;
}

function asXbm({ width, height }, bits) {
  const bytes = [...bits].map((b) => `0x${b.toString(16).padStart(2, '0')}`);
  return (
    `#define screen_width ${width}\n#define screen_height ${height}\n` +
    `static unsigned char screen_bits[] = {\n${bytes.join(',')}\n};\n`
  );
}

// XBM bits run from the least significant bit of each byte; a set bit is the foreground.
function asPicture({ width, height }, bits) {
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const on = (bits[y * (width / 8) + (x >> 3)] >> (x & 7)) & 1;
      rgba.set([...(on ? FG : BG), 255], (y * width + x) * 4);
    }
  }
  return { width, height, rgba };
}

const bits = noiseBits(SCREEN);
const picture = asPicture(SCREEN, bits);
let backend;
let app;

before(async () => {
  backend = await startPageBackend();
  app = await startBrivel({ tray: false });
  const file = path.join(app.tmp, 'screen.xbm');
  fs.writeFileSync(file, asXbm(SCREEN, bits));
  const hex = (c) => '#' + c.map((v) => v.toString(16).padStart(2, '0')).join('');
  await app.x.run('xsetroot', ['-bitmap', file, '-fg', hex(FG), '-bg', hex(BG)]);
  await app.record('snip-complete');
  await signInAndSettle(app);
});

after(async () => {
  await app?.stop();
  await backend?.stop();
});

const lastSnip = async () => (await app.seen('snip-complete')).at(-1);

// First differing pixel of `image` against the picture's rectangle at (x0, y0), or null.
function firstDifference(image, x0, y0) {
  for (let y = 0; y < image.height; y++) {
    for (let x = 0; x < image.width; x++) {
      const got = pixel(image, x, y);
      const want = pixel(picture, x0 + x, y0 + y);
      if (got.some((v, k) => v !== want[k])) return { x, y, got, want };
    }
  }
  return null;
}

test('a capture opens the overlay over the whole screenshot with the window in full screen', async () => {
  await newCaptureToOverlay(app);
  const shot = decodePng(Buffer.from(await lastSnip(), 'base64'));
  assert.deepEqual([shot.width, shot.height], [SCREEN.width, SCREEN.height]);
  assert.equal(firstDifference(shot, 0, 0), null, 'the capture is the screen');

  const image = await app.exec(`
    const img = document.getElementById('crop-image');
    return { src: img.getAttribute('src'), w: img.clientWidth, h: img.clientHeight, nw: img.naturalWidth };`);
  assert.equal(image.src, `data:image/png;base64,${await lastSnip()}`);
  assert.deepEqual([image.w, image.h], [SCREEN.width, SCREEN.height]);
  assert.equal(await isShown(app, 'crop-selection'), false);
  assert.equal(await isShown(app, 'crop-actions'), true);
  assert.equal((await elementState(app, 'btn-crop-confirm')).disabled, true);
});

test('Use full screen hands over the screenshot unchanged', async () => {
  // The overlay of the first capture is still open.
  await click(app, 'btn-crop-fullscreen');
  await waitFor('the capture in the panel', async () => (await lastCaptureImage(app)) === (await lastSnip()));
  await waitFor('full screen left', async () => !(await isFullscreen(app)));
});

test('a region dragged with the pointer becomes a capture of that part of the screen', async () => {
  await newCaptureToOverlay(app);
  // The window fills the screen from its corner, so screen and page coordinates agree. Dragged
  // up and to the left, at a hand's pace.
  await app.x.run('xdotool', ['mousemove', '700', '450']);
  await sleep(100);
  await app.x.run('xdotool', ['mousedown', '1']);
  for (const [x, y] of [
    [650, 400],
    [500, 300],
    [300, 200],
  ]) {
    await sleep(100);
    await app.x.run('xdotool', ['mousemove', String(x), String(y)]);
  }
  const want = { x: 300, y: 200, width: 400, height: 250 };
  await waitFor(
    'the box under the pointer',
    async () => {
      const { rect } = await elementState(app, 'crop-selection');
      return rect.x === want.x && rect.y === want.y && rect.width === want.width && rect.height === want.height;
    },
    3000,
  );
  await app.x.run('xdotool', ['mouseup', '1']);
  assert.equal(await isShown(app, 'crop-selection'), true);
  assert.equal((await elementState(app, 'btn-crop-confirm')).disabled, false);

  await click(app, 'btn-crop-confirm');
  await waitForText(app, 'last-capture-title', 'Screenshot ready');
  const cropped = decodePng(Buffer.from(await lastCaptureImage(app), 'base64'));
  assert.deepEqual([cropped.width, cropped.height], [400, 250]);
  assert.equal(firstDifference(cropped, 300, 200), null);

  await waitFor('full screen left', async () => !(await isFullscreen(app)));
  assert.equal(await isShown(app, 'crop-overlay'), false);
  await waitForInnerHeight(app, 520);
});

test('Escape leaves full screen, collapses the panel and keeps the capture waiting before', async () => {
  const waiting = await lastCaptureImage(app);
  await newCaptureToOverlay(app);
  await app.x.key('Escape');
  await waitFor('the overlay closed', async () => !(await isShown(app, 'crop-overlay')));
  await waitFor('full screen left', async () => !(await isFullscreen(app)));
  await waitForInnerHeight(app, 56);
  assert.equal(await isShown(app, 'expand-panel'), false);
  assert.equal(await lastCaptureImage(app), waiting);

  // What a save now sends is the earlier capture.
  await click(app, 'btn-toggle-panel');
  await waitForInnerHeight(app, 520);
  await waitForPanelSettled(app);
  await click(app, 'btn-save-capture');
  await waitForText(app, 'panel-status', 'Saved to your library.', 20000);
  const [object] = await backend.objects();
  assert.equal(object.sha256, sha256(Buffer.from(waiting, 'base64')));
});
