// The page's look in the real program: the computed styles that carry it, the fonts falling back
// when the font service cannot be reached (these machines have no internet), and screenshots of
// the sign-in screen and of the toolbar with the panel open, kept in test-artifacts/ for a person.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrivel } from './harness.js';
import {
  startPageBackend,
  signInAndSettle,
  click,
  elementState,
  waitForInnerHeight,
  waitForPanelSettled,
  saveViewportShot,
  pixel,
} from './page_helpers.js';
import { settings } from './settings.js';

let backend;
let app;

before(async () => {
  backend = await startPageBackend();
  app = await startBrivel({ tray: false });
});

after(async () => {
  await app?.stop();
  await backend?.stop();
});

const computed = (selector, property) =>
  app.exec(
    'return getComputedStyle(document.querySelector(arguments[0])).getPropertyValue(arguments[1])',
    selector,
    property,
  );

const NAVY = 'rgb(3, 13, 28)';
const GOLD = 'rgb(200, 150, 30)';
const SKY = 'rgb(56, 189, 248)';

test('the sign-in screen at load carries the palette, the 13 px root and a hidden panel', async () => {
  const looks = [
    ['html', 'font-size', '13px'],
    ['#screen-auth', 'background-color', NAVY],
    ['#screen-auth', 'color', 'rgb(255, 255, 255)'],
    ['#btn-signin', 'background-color', GOLD],
    ['#btn-signin', 'color', NAVY],
    ['#link-signup', 'color', SKY],
    ['#link-signup', 'text-decoration-line', 'none'],
    ['.auth-tagline', 'color', 'rgb(232, 184, 75)'],
    ['#auth-email', 'border-top-color', 'rgba(56, 189, 248, 0.15)'],
    ['#auth-email', 'background-color', 'rgba(255, 255, 255, 0.05)'],
    ['#btn-new-capture', 'background-color', GOLD],
    ['#btn-new-capture', 'color', NAVY],
    ['#screen-main', 'display', 'none'],
    ['#expand-panel', 'display', 'none'],
    ['#crop-overlay', 'display', 'none'],
  ];
  for (const [selector, property, value] of looks) {
    assert.equal(await computed(selector, property), value, `${selector} ${property}`);
  }

  const screen = await elementState(app, 'screen-auth');
  const { file, image } = await saveViewportShot(app, 'sign-in.png', screen.rect);
  assert.ok(image.width > 600 && image.height > 300, `${file}: ${image.width} x ${image.height}`);
  // A drawn screen, not a black frame: the corner lies in the navy padding.
  assert.deepEqual(pixel(image, 4, 4), [3, 13, 28, 255]);
});

test('text is set in the fallback faces at once when the font service cannot be reached', async () => {
  const fonts = await app.execAsync(`
    const done = arguments[arguments.length - 1];
    const timer = new Promise((resolve) => setTimeout(() => resolve('still waiting'), 2000));
    Promise.race([document.fonts.ready.then(() => 'ready'), timer]).then((fontsReady) => {
      const fontLink = [...document.querySelectorAll('link[rel="stylesheet"]')].find((l) => l.href.includes('/css2?'));
      const width = (family) => {
        const s = document.createElement('span');
        s.textContent = 'Capture anything. Find everything. 0123456789';
        Object.assign(s.style, { position: 'absolute', whiteSpace: 'nowrap', fontSize: '40px', fontFamily: family });
        document.body.append(s);
        const w = s.getBoundingClientRect().width;
        s.remove();
        return w;
      };
      const family = (selector) => getComputedStyle(document.querySelector(selector)).fontFamily;
      const body = family('body');
      const heading = family('.auth-title');
      // The other texts set in the serif face: the product name on both screens, the panel title
      // and the countdown digits.
      const serifTexts = ['.auth-name', '.slim-logo-name', '.panel-title', '#timer-count'].map(family);
      done({
        serifTexts,
        fontsReady, status: document.fonts.status, fontHref: fontLink ? fontLink.href : null,
        body, heading, bodyWidth: width(body), headingWidth: width(heading),
        sans: width('sans-serif'), serif: width('serif'),
      });
    }).catch((e) => done({ error: String(e) }));`);
  assert.equal(fonts.error, undefined);
  assert.equal(fonts.fontsReady, 'ready');
  assert.equal(fonts.status, 'loaded');
  assert.ok(fonts.fontHref && fonts.fontHref.startsWith(`${settings.font_service_url}/css2?`), fonts.fontHref);
  // Both families are named from the start, though their sheet never arrives: a machine that has
  // them installed shows them.
  assert.equal(fonts.body, '"DM Sans", sans-serif');
  assert.equal(fonts.heading, 'Fraunces, serif');
  assert.deepEqual(fonts.serifTexts, Array(4).fill('Fraunces, serif'));
  // The two generic faces differ here, so equal widths name the face in use.
  assert.notEqual(fonts.sans, fonts.serif);
  assert.equal(fonts.bodyWidth, fonts.sans);
  assert.equal(fonts.headingWidth, fonts.serif);
});

test('the toolbar is 44 px high with New in gold, and the panel opens below it', async () => {
  await signInAndSettle(app);
  const toolbar = await elementState(app, 'slim-toolbar');
  assert.equal(toolbar.rect.height, 44);
  assert.equal(await computed('#slim-toolbar', 'height'), '44px');
  assert.equal(await computed('#btn-new-capture', 'background-color'), GOLD);
  assert.equal(await computed('#expand-panel', 'display'), 'none');

  await click(app, 'btn-toggle-panel');
  await waitForInnerHeight(app, 520);
  // It slides down into place right under the toolbar.
  await waitForPanelSettled(app);
  const panel = await elementState(app, 'expand-panel');
  assert.equal(panel.display, 'block');
  assert.equal(panel.rect.y, 44);

  const height = panel.rect.y + panel.rect.height;
  const { image } = await saveViewportShot(app, 'toolbar-panel.png', { x: 0, y: 0, width: toolbar.rect.width, height });
  assert.ok(image.height > 300, `${image.width} x ${image.height}`);
});
