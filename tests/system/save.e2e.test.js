// The main road in the real program against the dev backend: New, the capture taken whole, tags
// and a note, Save, the row in the library and the thumbnail in the strip; and a refused upload
// that keeps everything for another try.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrivel, waitFor, sleep } from './harness.js';
import {
  startPageBackend,
  signInAndSettle,
  newCaptureToOverlay,
  useFullScreen,
  chooseTags,
  selectedTags,
  click,
  el,
  elementState,
  isShown,
  waitForText,
  mainWindowGeometry,
  waitForInnerHeight,
  lastCaptureImage,
  sha256,
  decodePng,
} from './page_helpers.js';

let backend;
let app;

before(async () => {
  backend = await startPageBackend();
  app = await startBrivel({ tray: false });
  await app.record('snip-complete');
  await signInAndSettle(app);
});

after(async () => {
  await app?.stop();
  await backend?.stop();
});

const historyItems = () =>
  app.exec(`
  return [...document.querySelectorAll('#panel-history .history-thumb')].map((e) => {
    const img = e.querySelector('img');
    return { title: e.getAttribute('title'), src: img.getAttribute('src'), loadedWidth: img.complete ? img.naturalWidth : 0 };
  });`);

async function typeNote(text) {
  const note = await el(app, 'panel-note');
  await note.clear();
  await note.sendKeys(text);
}

test('a capture taken whole, two tags and a note are saved to the library and listed back', async () => {
  await newCaptureToOverlay(app);
  await useFullScreen(app);
  const [capture] = (await app.seen('snip-complete')).slice(-1);
  assert.equal(await lastCaptureImage(app), capture);
  await waitForInnerHeight(app, 520);

  await chooseTags(app, ['urgent', 'evidence']);
  await typeNote('Quarterly numbers, page 2');
  assert.equal((await elementState(app, 'panel-word-count')).text, '25 / 60');
  await click(app, 'btn-save-capture');

  const status = await waitForText(app, 'panel-status', 'Saved to your library.', 20000);
  assert.deepEqual(status.classes, ['panel-status', 'success']);
  // The collapse comes 1800 ms after the status, not with it.
  assert.equal((await mainWindowGeometry(app)).height, 520);

  const rows = await backend.rows();
  assert.equal(rows.length, 1);
  const [row] = rows;
  assert.deepEqual(row.tags, ['urgent', 'evidence']);
  assert.equal(row.notes, 'Quarterly numbers, page 2');
  assert.equal(row.source, 'desktop-snip');
  assert.match(row.filename, /^capture-\d+\.png$/);
  // The capture went up unchanged.
  const [object] = await backend.objects();
  assert.equal(object.sha256, sha256(Buffer.from(capture, 'base64')));

  // Cleared for the next capture; the last-capture block keeps the saved one.
  assert.deepEqual(await selectedTags(app), []);
  assert.equal((await elementState(app, 'panel-note')).value, '');
  assert.equal((await elementState(app, 'panel-word-count')).text, '0 / 60');
  assert.equal(await lastCaptureImage(app), capture);

  const { width } = decodePng(Buffer.from(capture, 'base64'));
  const items = await waitFor('the saved capture in the strip', async () => {
    const list = await historyItems();
    return list.length === 1 && list[0].loadedWidth > 0 ? list : null;
  });
  assert.deepEqual(items, [{ title: row.filename, src: row.image_url, loadedWidth: width }]);

  await waitForInnerHeight(app, 56, 4000);
  assert.equal(await isShown(app, 'panel-status'), false);
  assert.equal(await isShown(app, 'expand-panel'), false);
});

test('a refused upload shows the reason and keeps the capture, the tags and the note', async () => {
  await newCaptureToOverlay(app);
  await useFullScreen(app);
  const capture = await lastCaptureImage(app);
  await chooseTags(app, ['important', 'draft']);
  await typeNote('second try');

  await backend.inject({
    method: 'POST',
    path: '/storage/v1/object/screenshots',
    status: 400,
    body: { statusCode: '400', error: 'InvalidRequest', message: 'The upload was refused' },
  });
  await click(app, 'btn-save-capture');
  const status = await waitForText(app, 'panel-status', 'Storage upload failed', 20000);
  assert.deepEqual(status.classes, ['panel-status', 'error']);
  const button = await elementState(app, 'btn-save-capture');
  assert.deepEqual([button.text, button.disabled], ['Save to library', false]);
  assert.equal(await isShown(app, 'upload-overlay'), false);

  assert.deepEqual(await selectedTags(app), ['important', 'draft']);
  assert.equal((await elementState(app, 'panel-note')).value, 'second try');
  assert.equal(await lastCaptureImage(app), capture);
  assert.equal((await backend.rows()).length, 1);
  // An error stays: no collapse follows a failure.
  await sleep(2200);
  assert.equal((await mainWindowGeometry(app)).height, 520);
  assert.equal((await elementState(app, 'panel-status')).text, 'Storage upload failed');

  // The kept capture, tags and note are what a second press saves.
  await click(app, 'btn-save-capture');
  await waitForText(app, 'panel-status', 'Saved to your library.', 20000);
  const rows = await backend.rows();
  assert.equal(rows.length, 2);
  assert.deepEqual(rows[1].tags, ['important', 'draft']);
  assert.equal(rows[1].notes, 'second try');
  const objects = await backend.objects();
  assert.equal(objects.at(-1).sha256, sha256(Buffer.from(capture, 'base64')));
});
