import { describe, it, expect, vi } from 'vitest';
import { usePage, fakeBridge, flush, click, mouse, key, $, heights, commands } from './pageHarness.js';

const importPage = usePage();

const SHOT = 'iVBORw0KGgoSHOT'.padEnd(300, 'B');
const OTHER = 'iVBORw0KGgoOTHER'.padEnd(300, 'C');
const hidden = (id) => $(id).classList.contains('hidden');
const box = () => {
  const s = $('crop-selection').style;
  return [s.left, s.top, s.width, s.height];
};

async function opened(shot = SHOT) {
  const page = await importPage({ start: true });
  fakeBridge.emit('snip-complete', shot);
  await flush();
  return page;
}

function drag(from, to, { release = true } = {}) {
  mouse($('crop-overlay'), 'mousedown', ...from);
  mouse($('crop-overlay'), 'mousemove', ...to);
  if (release) mouse(document.body, 'mouseup', ...to);
}

function sizePicture(natural, displayed) {
  const img = $('crop-image');
  Object.defineProperty(img, 'naturalWidth', { configurable: true, value: natural[0] });
  Object.defineProperty(img, 'naturalHeight', { configurable: true, value: natural[1] });
  Object.defineProperty(img, 'clientWidth', { configurable: true, value: displayed[0] });
  Object.defineProperty(img, 'clientHeight', { configurable: true, value: displayed[1] });
}

// A canvas stand-in: records its size and drawing, encodes to `url`.
function fakeCanvas({ url = 'data:image/png;base64,CROPPED', context = true } = {}) {
  const seen = { draws: [] };
  const proto = HTMLCanvasElement.prototype;
  vi.spyOn(proto, 'getContext').mockImplementation(function () {
    seen.canvas = this;
    return context ? { drawImage: (...args) => seen.draws.push(args) } : null;
  });
  vi.spyOn(proto, 'toDataURL').mockImplementation(function (type) {
    seen.type = type;
    seen.size = [this.width, this.height];
    return url;
  });
  return seen;
}

// What became the pending capture: the thumbnail's source and the next save.
async function handedOver() {
  const src = $('last-capture-thumb').querySelector('img')?.getAttribute('src') ?? null;
  fakeBridge.answer('upload_capture', { success: false, error: 'x' });
  click($('btn-save-capture'));
  await flush();
  return { src, saved: fakeBridge.callsTo('upload_capture')[0]?.imageBase64 ?? null };
}

describe('opening', () => {
  it('shows the overlay only once enter_fullscreen has answered', async () => {
    await importPage({ start: true });
    let answer;
    fakeBridge.answer(
      'enter_fullscreen',
      () =>
        new Promise((r) => {
          answer = r;
        }),
    );
    fakeBridge.emit('snip-complete', SHOT);
    await flush();
    expect($('crop-image').getAttribute('src')).toBe(`data:image/png;base64,${SHOT}`);
    expect(hidden('crop-selection')).toBe(true);
    expect(hidden('crop-actions')).toBe(false);
    expect($('btn-crop-confirm').disabled).toBe(true);
    expect(hidden('crop-overlay')).toBe(true);
    key(document, 'Escape');
    await flush();
    expect(commands()).toEqual(['enter_fullscreen']);
    answer(null);
    await flush();
    expect(hidden('crop-overlay')).toBe(false);
  });

  it('opens all the same when enter_fullscreen is rejected', async () => {
    await importPage({ start: true });
    fakeBridge.fail('enter_fullscreen', 'no window');
    fakeBridge.emit('snip-complete', SHOT);
    await flush();
    expect(hidden('crop-overlay')).toBe(false);
  });

  it('a second capture while open replaces the picture and drops the selection', async () => {
    const page = await opened();
    drag([10, 10], [100, 100]);
    expect($('btn-crop-confirm').disabled).toBe(false);
    fakeBridge.emit('snip-complete', OTHER);
    await flush();
    expect($('crop-image').getAttribute('src')).toBe(`data:image/png;base64,${OTHER}`);
    expect(hidden('crop-selection')).toBe(true);
    expect($('btn-crop-confirm').disabled).toBe(true);
    expect(hidden('crop-overlay')).toBe(false);
    // No selection any more: a crop takes the new screenshot whole.
    await page.crop.confirmCrop();
    await flush();
    expect(await handedOver()).toEqual({ src: `data:image/png;base64,${OTHER}`, saved: OTHER });
  });

  it('other host events change only the panel beneath', async () => {
    await opened();
    drag([10, 10], [100, 100]);
    fakeBridge.emit('hotkey-capture', null);
    fakeBridge.emit('snip-error', 'No screen found');
    await flush();
    expect(hidden('crop-overlay')).toBe(false);
    expect(box()).toEqual(['10px', '10px', '90px', '90px']);
    expect($('crop-image').getAttribute('src')).toBe(`data:image/png;base64,${SHOT}`);
  });
});

describe('selecting', () => {
  it('a press without moving leaves a zero-sized box; Use full screen hands the screenshot over unchanged', async () => {
    await opened();
    mouse($('crop-overlay'), 'mousedown', 50, 60);
    mouse(document.body, 'mouseup', 50, 60);
    expect(hidden('crop-selection')).toBe(false);
    expect(box()).toEqual(['50px', '60px', '0px', '0px']);
    expect($('btn-crop-confirm').disabled).toBe(true);
    click($('btn-crop-fullscreen'));
    await flush();
    expect(hidden('crop-overlay')).toBe(true);
    expect(commands()).toEqual(['enter_fullscreen', 'exit_fullscreen', 'resize_window']);
    expect(heights()).toEqual([520]);
    expect(await handedOver()).toEqual({ src: `data:image/png;base64,${SHOT}`, saved: SHOT });
  });

  it.each([
    [[4, 200], true],
    [[200, 4], true],
    [[5, 5], false],
    [[4.5, 50], true],
  ])('a %o selection: Capture region disabled %s', async ([w, h], disabled) => {
    await opened();
    drag([100, 100], [100 + w, 100 + h]);
    expect($('btn-crop-confirm').disabled).toBe(disabled);
  });

  it('dragging up-left gives the same box as down-right', async () => {
    await opened();
    drag([160, 110], [100, 70]);
    const upLeft = box();
    drag([100, 70], [160, 110]);
    expect(upLeft).toEqual(box());
    expect(upLeft).toEqual(['100px', '70px', '60px', '40px']);
  });

  it.each([
    ['over the bar', () => $('btn-crop-confirm')],
    ['outside the overlay', () => $('screen-auth')],
  ])('a release %s ends the drag', async (_, where) => {
    await opened();
    drag([10, 10], [50, 50], { release: false });
    mouse(where(), 'mouseup', 50, 50);
    mouse($('crop-overlay'), 'mousemove', 300, 300);
    expect(box()).toEqual(['10px', '10px', '40px', '40px']);
  });

  it('moves over the bar count while dragging', async () => {
    await opened();
    drag([10, 10], [50, 50], { release: false });
    mouse($('btn-crop-cancel'), 'mousemove', 80, 90);
    expect(box()).toEqual(['10px', '10px', '70px', '80px']);
  });

  it('a press on the bar keeps the selection, and the buttons keep their clicks', async () => {
    await opened();
    drag([10, 10], [50, 50]);
    mouse($('btn-crop-confirm'), 'mousedown', 400, 500);
    mouse($('crop-actions'), 'mousedown', 400, 500);
    expect(box()).toEqual(['10px', '10px', '40px', '40px']);

    const reached = vi.fn();
    document.addEventListener('click', reached);
    for (const id of ['btn-crop-confirm', 'btn-crop-fullscreen', 'btn-crop-cancel']) click($(id));
    await flush();
    document.removeEventListener('click', reached);
    expect(reached).not.toHaveBeenCalled();
  });
});

describe('cancel and Escape', () => {
  it('Escape while hidden does nothing', async () => {
    await importPage({ start: true });
    key(document, 'Escape');
    await flush();
    expect(commands()).toEqual([]);
  });

  it.each([
    ['Escape', () => key(document, 'Escape')],
    ['Cancel', () => click($('btn-crop-cancel'))],
  ])('%s closes, leaves full screen, collapses and keeps the earlier capture', async (_, act) => {
    const page = await importPage({ start: true });
    await page.capture.acceptCapture(OTHER);
    await flush();
    fakeBridge.emit('snip-complete', SHOT);
    await flush();
    fakeBridge.reset();
    fakeBridge.install();
    let left;
    fakeBridge.answer(
      'exit_fullscreen',
      () =>
        new Promise((r) => {
          left = r;
        }),
    );
    act();
    expect(hidden('crop-overlay')).toBe(true);
    await flush();
    expect(commands()).toEqual(['exit_fullscreen']);
    // A second Escape during the call finds the overlay hidden.
    key(document, 'Escape');
    left(null);
    await flush();
    expect(commands()).toEqual(['exit_fullscreen', 'resize_window']);
    expect(heights()).toEqual([56]);
    expect(hidden('expand-panel')).toBe(true);
    fakeBridge.reset();
    expect(await handedOver()).toEqual({ src: `data:image/png;base64,${OTHER}`, saved: OTHER });
  });

  it('other keys do nothing', async () => {
    await opened();
    key(document, 'Enter');
    key(document, 'ArrowLeft');
    await flush();
    expect(hidden('crop-overlay')).toBe(false);
  });
});

describe('Capture region', () => {
  it('maps the selection into picture pixels and hands over the PNG text', async () => {
    await opened();
    sizePicture([800, 600], [400, 400]);
    const canvas = fakeCanvas();
    drag([100, 70], [160, 110]);
    click($('btn-crop-confirm'));
    await flush();
    expect(canvas.draws).toEqual([[$('crop-image'), 200, 40, 120, 80, 0, 0, 120, 80]]);
    expect(canvas.size).toEqual([120, 80]);
    expect(canvas.type).toBe('image/png');
    expect(hidden('crop-overlay')).toBe(true);
    expect(await handedOver()).toEqual({ src: 'data:image/png;base64,CROPPED', saved: 'CROPPED' });
  });

  it('a region below the picture gives a 40 x 1 canvas', async () => {
    await opened();
    sizePicture([800, 600], [400, 400]);
    const canvas = fakeCanvas();
    drag([10, 360], [30, 380]);
    click($('btn-crop-confirm'));
    await flush();
    expect(canvas.draws).toEqual([[$('crop-image'), 20, 600, 40, 1, 0, 0, 40, 1]]);
  });

  it.each([
    ['the picture not decoded (natural size 0)', { natural: [0, 0] }],
    ['a canvas without 2D context', { context: false }],
    ['an encoding with nothing after the comma', { url: 'data:,' }],
    ['an encoding without a comma', { url: 'garbage' }],
  ])('%s hands over the whole screenshot', async (_, { natural = [800, 600], context = true, url }) => {
    await opened();
    sizePicture(natural, [400, 400]);
    fakeCanvas({ context, url });
    drag([100, 70], [160, 110]);
    $('btn-crop-confirm').disabled = false;
    click($('btn-crop-confirm'));
    await flush();
    expect(await handedOver()).toEqual({ src: `data:image/png;base64,${SHOT}`, saved: SHOT });
  });
});
