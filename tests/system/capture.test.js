// trigger_snip in the real program: a known picture on the root window, the toolbar minimised
// for the copy and back (restored, shown, focused) when snip-complete reaches the page, and the
// image decoded by ImageMagick equal to the picture, opaque, at the first monitor's size.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { startBrivel, waitFor } from './harness.js';

const execFileAsync = promisify(execFile);
const W = 1920;
const H = 1080;
let app;
let main;

// Every pixel differs from its neighbours and the channels vary independently.
function picture() {
  const rgb = Buffer.alloc(W * H * 3);
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const i = (y * W + x) * 3;
      rgb[i] = (x * 5 + y) & 255;
      rgb[i + 1] = (y * 3 + (x >> 4)) & 255;
      rgb[i + 2] = ((x ^ y) * 7) & 255;
    }
  }
  return rgb;
}
const pixels = picture();

// The picture's rectangle as RGBA with opaque alpha.
function expected(x0, y0, w, h) {
  const out = Buffer.alloc(w * h * 4);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const s = ((y + y0) * W + x + x0) * 3;
      const d = (y * w + x) * 4;
      out[d] = pixels[s];
      out[d + 1] = pixels[s + 1];
      out[d + 2] = pixels[s + 2];
      out[d + 3] = 255;
    }
  }
  return out;
}

async function decodePng(base64, name) {
  const file = path.join(app.tmp, name);
  fs.writeFileSync(file, Buffer.from(base64, 'base64'));
  const size = (await execFileAsync('identify', ['-format', '%w %h %[channels]', file])).stdout.trim().split(' ');
  const { stdout } = await execFileAsync('convert', [file, '-depth', '8', 'rgba:-'], {
    encoding: 'buffer',
    maxBuffer: 64 << 20,
  });
  return { width: Number(size[0]), height: Number(size[1]), channels: size[2], rgba: stdout };
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return `byte ${i} (pixel ${Math.floor(i / 4)}): ${a[i]} != ${b[i]}`;
  return a.length === b.length ? null : `length ${a.length} != ${b.length}`;
}

// One capture through the page's bridge; its window states seen on the X server.
async function snip() {
  await app.exec('window.__seen["snip-complete"].length = 0; window.__seen["snip-error"].length = 0;');
  const answer = await app.invoke('trigger_snip', {}, 20000);
  assert.deepEqual(answer, { ok: true, value: null });
  const images = await waitFor('snip-complete', async () => {
    const got = await app.seen('snip-complete');
    return got.length ? got : null;
  });
  assert.deepEqual(await app.seen('snip-error'), []);
  assert.equal(images.length, 1);
  return images[0];
}

async function toolbarBack() {
  await waitFor('main restored and shown', async () => {
    const state = await app.x.netWmState(main);
    return (await app.x.mapped(main)) && !state.includes('_NET_WM_STATE_HIDDEN');
  });
  await waitFor('main focused', async () => (await app.x.activeWindow()) === Number.parseInt(main, 16));
}

before(async () => {
  // No tray: its panel would sit over the picture.
  app = await startBrivel({ tray: false });
  main = await app.mainWindow();
  const ppm = path.join(app.tmp, 'picture.ppm');
  fs.writeFileSync(ppm, Buffer.concat([Buffer.from(`P6\n${W} ${H}\n255\n`), pixels]));
  // display sets the root background and leaves (Xvfb runs with -noreset); its status means nothing.
  await app.x.run('display', ['-window', 'root', ppm], { allowFail: true });
  await app.record('snip-complete');
  await app.record('snip-error');
});
after(async () => {
  await app?.stop();
});

test('the page gets the whole display as an opaque PNG equal to the root picture, toolbar absent', async () => {
  // Minimise is observed while the command waits; the toolbar is back before the event arrives.
  const minimised = waitFor(
    'main minimised',
    async () => (await app.x.netWmState(main)).includes('_NET_WM_STATE_HIDDEN'),
    5000,
    20,
  );
  const image = await snip();
  await minimised;
  await toolbarBack();

  assert.equal(typeof image, 'string');
  assert.match(image, /^[A-Za-z0-9+/]+={0,2}$/);
  assert.equal(image.length % 4, 0);
  const png = await decodePng(image, 'whole.png');
  assert.equal(png.width, W);
  assert.equal(png.height, H);
  assert.equal(png.channels, 'srgba');
  assert.equal(firstDifference(png.rgba, expected(0, 0, W, H)), null);
});

test('with two monitors defined the image is the first the server lists, at its size', async () => {
  await app.x.run('xrandr', ['--setmonitor', 'right', '800/200x600/150+1000+300', 'none']);
  await app.x.run('xrandr', ['--setmonitor', 'left', '1000/250x1080/270+0+0', 'none']);
  const listed = (await app.x.run('xrandr', ['--listmonitors']))
    .split('\n')
    .map((l) => l.match(/^\s*\d+: \S+ (\d+)\/\d+x(\d+)\/\d+\+(\d+)\+(\d+)/))
    .filter(Boolean)
    .map((m) => ({ w: +m[1], h: +m[2], x: +m[3], y: +m[4] }));
  assert.ok(listed.length >= 2, 'xrandr lists the monitors');
  const first = listed[0];

  const image = await snip();
  await toolbarBack();
  const png = await decodePng(image, 'first-monitor.png');
  assert.deepEqual([png.width, png.height], [first.w, first.h]);
  assert.equal(firstDifference(png.rgba, expected(first.x, first.y, first.w, first.h)), null);
});
