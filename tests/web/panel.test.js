import { describe, it, expect, vi } from 'vitest';
import { usePage, fakeBridge, flush, click, typeInto, $, heights, commands } from './pageHarness.js';
import { base_url } from 'brivel:settings';

const importPage = usePage();

const IMAGE = 'iVBORw0KGgo'.padEnd(400, 'A');
const hidden = (id) => $(id).classList.contains('hidden');
const menuEntry = (menu, text) =>
  [...$(menu).querySelectorAll('.slim-dropdown-item')].find((e) => e.textContent.trim() === text);
const tag = (name) => document.querySelector(`.tag-pill[data-tag="${name}"]`);

async function withCapture(page, image = IMAGE) {
  await page.panel.acceptCapture(image);
  await flush();
  fakeBridge.reset();
  fakeBridge.install();
}

describe('panel heights', () => {
  it.each([
    ['btn-toggle-panel', [520, 56, 520]],
    ['btn-expand', [520, 56, 520]],
    ['btn-smart-actions', [520, 520, 520]],
  ])('%s asks the host every time', async (id, want) => {
    await importPage({ start: true });
    for (let i = 0; i < 3; i += 1) {
      click($(id));
      await flush();
    }
    expect(heights()).toEqual(want);
    expect(hidden('expand-panel')).toBe(false);
  });

  it('takes the other branch already while the host has not answered', async () => {
    await importPage({ start: true });
    fakeBridge.answer('resize_window', () => new Promise(() => {}));
    click($('btn-toggle-panel'));
    click($('btn-toggle-panel'));
    expect(heights()).toEqual([520, 56]);
    expect(hidden('expand-panel')).toBe(true);
  });

  it.each([
    ['btn-close-panel', ['resize_window'], [56]],
    ['btn-minimize', ['toggle_window'], []],
    ['btn-close-window', ['toggle_window'], []],
    ['panel-view-all', ['open_dashboard'], []],
    ['btn-mode-screenshot', [], []],
  ])('%s', async (id, cmds, hs) => {
    await importPage({ start: true });
    click($(id));
    await flush();
    expect(commands()).toEqual(cmds);
    expect(heights()).toEqual(hs);
  });
});

describe('menus', () => {
  it('each button toggles its own menu and hides the others; a click elsewhere hides all', async () => {
    await importPage({ start: true });
    const shown = () => ['shape-menu', 'timer-menu', 'more-menu'].filter((m) => !hidden(m));
    click($('btn-shape-dropdown'));
    expect(shown()).toEqual(['shape-menu']);
    click($('btn-timer-dropdown'));
    expect(shown()).toEqual(['timer-menu']);
    click($('btn-more'));
    expect(shown()).toEqual(['more-menu']);
    click($('btn-more'));
    expect(shown()).toEqual([]);
    click($('btn-shape-dropdown'));
    click(document.body);
    expect(shown()).toEqual([]);
    expect(heights()).toEqual([]);
  });

  it('a shape entry changes only the label and the chosen entry', async () => {
    await importPage({ start: true });
    click($('btn-shape-dropdown'));
    const window_ = menuEntry('shape-menu', 'Window');
    click(window_);
    expect($('shape-label').textContent).toBe('Window');
    expect([...$('shape-menu').querySelectorAll('.item-active')]).toEqual([window_]);
    expect(hidden('shape-menu')).toBe(true);
    expect(commands()).toEqual([]);
    click($('btn-new-capture'));
    expect(commands()).toEqual(['trigger_snip']);
  });

  it('a delay entry sets the label and the chosen entry', async () => {
    await importPage({ start: true });
    const five = menuEntry('timer-menu', '5 seconds');
    click(five);
    expect($('timer-label').textContent).toBe('5 seconds');
    expect([...$('timer-menu').querySelectorAll('.item-active')]).toEqual([five]);
    expect(hidden('timer-menu')).toBe(true);
  });

  it.each(['more-dashboard', 'more-library'])('%s opens the dashboard, then hides the menu', async (id) => {
    await importPage({ start: true });
    let answered;
    fakeBridge.answer(
      'open_dashboard',
      () =>
        new Promise((r) => {
          answered = r;
        }),
    );
    click($('btn-more'));
    $(id).dispatchEvent(new MouseEvent('click'));
    await flush();
    expect(commands()).toEqual(['open_dashboard']);
    expect(hidden('more-menu')).toBe(false);
    answered(true);
    await flush();
    expect(hidden('more-menu')).toBe(true);
  });
});

describe('countdown', () => {
  it('without a delay New captures at once', async () => {
    await importPage({ start: true });
    click($('btn-new-capture'));
    expect(commands()).toEqual(['trigger_snip']);
    expect(hidden('timer-overlay')).toBe(true);
  });

  it('5 seconds shows 5..1 and captures at 5000 ms', async () => {
    await importPage({ start: true });
    click(menuEntry('timer-menu', '5 seconds'));
    click($('btn-new-capture'));
    const seen = [$('timer-count').textContent];
    for (let i = 0; i < 4; i += 1) {
      await vi.advanceTimersByTimeAsync(1000);
      seen.push($('timer-count').textContent);
    }
    expect(seen).toEqual(['5', '4', '3', '2', '1']);
    expect(hidden('timer-overlay')).toBe(false);
    await vi.advanceTimersByTimeAsync(999);
    expect(commands()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(commands()).toEqual(['trigger_snip']);
    expect(hidden('timer-overlay')).toBe(true);
    expect(heights()).toEqual([]);
  });

  it('Cancel at 2 makes no capture and keeps the choice', async () => {
    await importPage({ start: true });
    click(menuEntry('timer-menu', '5 seconds'));
    click($('btn-new-capture'));
    await vi.advanceTimersByTimeAsync(3000);
    expect($('timer-count').textContent).toBe('2');
    click($('btn-cancel-timer'));
    expect(hidden('timer-overlay')).toBe(true);
    await vi.advanceTimersByTimeAsync(10000);
    expect(commands()).toEqual([]);
    click($('btn-new-capture'));
    expect($('timer-count').textContent).toBe('5');
    await vi.advanceTimersByTimeAsync(5000);
    expect(commands()).toEqual(['trigger_snip']);
  });
});

describe('host events', () => {
  it('a payload of 100 characters is no image; 101 open the crop overlay', async () => {
    await importPage({ start: true });
    fakeBridge.emit('snip-complete', 'A'.repeat(100));
    await flush();
    expect(hidden('last-capture-wrap')).toBe(false);
    expect($('last-capture-title').textContent).toBe('No image detected');
    expect($('last-capture-sub').textContent).toBe('Try clicking New again');
    expect(commands()).toEqual(['resize_window']);
    expect(heights()).toEqual([520]);

    fakeBridge.emit('snip-complete', 'A'.repeat(101));
    await flush();
    expect(commands()).toEqual(['resize_window', 'enter_fullscreen']);
    expect(hidden('crop-overlay')).toBe(false);
  });

  it('the short path keeps the pending capture', async () => {
    const page = await importPage({ start: true });
    await withCapture(page);
    fakeBridge.emit('snip-complete', null);
    await flush();
    click($('btn-save-capture'));
    await flush();
    expect(fakeBridge.callsTo('upload_capture')[0].imageBase64).toBe(IMAGE);
  });

  it.each([
    ['No screen found', 'No screen found'],
    ['', 'Capture failed. Try again.'],
  ])('snip-error %j shows %j and expands, even when expanded', async (payload, text) => {
    await importPage({ start: true });
    click($('btn-toggle-panel'));
    await flush();
    fakeBridge.emit('snip-error', payload);
    await flush();
    expect($('panel-status').textContent).toBe(text);
    expect($('panel-status').className).toBe('panel-status error');
    expect(heights()).toEqual([520, 520]);
  });

  it('hotkey-capture expands a collapsed panel only, and never captures', async () => {
    await importPage({ start: true });
    fakeBridge.emit('hotkey-capture', null);
    await flush();
    expect(heights()).toEqual([520]);
    fakeBridge.emit('hotkey-capture', null);
    await flush();
    expect(heights()).toEqual([520]);
    expect(commands()).not.toContain('trigger_snip');
  });

  it('a failed subscription ends the chain silently', async () => {
    const { invoke } = fakeBridge.internals;
    window.__BRIVEL_INTERNALS__ = {
      ...fakeBridge.internals,
      invoke: (cmd, args, options) =>
        cmd === 'plugin:event|listen' && args.event === 'snip-error'
          ? Promise.reject('not allowed')
          : invoke(cmd, args, options),
    };
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await importPage({ start: true });
    expect(fakeBridge.callsTo('plugin:event|listen').map((a) => a.event)).toEqual(['snip-complete']);
    expect(fakeBridge.listeners('snip-complete')).toBe(1);
    expect(hidden('panel-status')).toBe(true);
    expect(errors).not.toHaveBeenCalled();
  });
});

describe('accepting a capture', () => {
  it('shows the thumbnail and texts after leaving full screen, then expands', async () => {
    const page = await importPage({ start: true });
    await page.panel.acceptCapture(IMAGE);
    expect(commands()).toEqual(['exit_fullscreen', 'resize_window']);
    expect(heights()).toEqual([520]);
    const imgs = $('last-capture-thumb').querySelectorAll('img');
    expect(imgs).toHaveLength(1);
    expect(imgs[0].getAttribute('src')).toBe(`data:image/png;base64,${IMAGE}`);
    expect($('last-capture-thumb').children).toHaveLength(1);
    expect(hidden('last-capture-wrap')).toBe(false);
    expect($('last-capture-title').textContent).toBe('Screenshot ready');
    expect($('last-capture-sub').textContent).toBe('Tag it and save to your library');
    expect(hidden('crop-overlay')).toBe(true);
  });
});

describe('tags and note', () => {
  it('re-chosen tags move to the end', async () => {
    const page = await importPage({ start: true });
    await withCapture(page);
    for (const name of ['urgent', 'important', 'urgent', 'urgent']) click(tag(name));
    expect(tag('urgent').classList.contains('selected')).toBe(true);
    expect(tag('important').classList.contains('selected')).toBe(true);
    click(tag('review'));
    click(tag('review'));
    expect(tag('review').classList.contains('selected')).toBe(false);
    click($('btn-save-capture'));
    await flush();
    expect(fakeBridge.callsTo('upload_capture')[0].tags).toEqual(['important', 'urgent']);
  });

  const smile = '\u{1F600}';
  it.each([
    ['twelve characters', 'twelve chars', 'twelve chars', '12 / 60'],
    ['75 characters', 'x'.repeat(75), 'x'.repeat(60), '60 / 60'],
    ['a pair ending at 60 stays', `${'a'.repeat(58)}${smile}`, `${'a'.repeat(58)}${smile}`, '60 / 60'],
    ['a pair across 60 is dropped whole', `${'a'.repeat(59)}${smile}`, 'a'.repeat(59), '59 / 60'],
    ['blanks count and are kept', '  ', '  ', '2 / 60'],
  ])('the note: %s', async (_, typed, kept, counter) => {
    await importPage({ start: true });
    typeInto($('panel-note'), typed);
    expect($('panel-note').value).toBe(kept);
    expect($('panel-word-count').textContent).toBe(counter);
  });
});

describe('saving', () => {
  async function prepared() {
    const page = await importPage({ start: true });
    vi.setSystemTime(1765800000123);
    await withCapture(page);
    click(tag('evidence'));
    click(tag('draft'));
    typeInto($('panel-note'), ' a note ');
    return page;
  }

  it('without a pending capture says so and calls nothing', async () => {
    await importPage({ start: true });
    click($('btn-save-capture'));
    await flush();
    expect($('panel-status').textContent).toBe('No screenshot ready. Click New to capture first.');
    expect($('panel-status').className).toBe('panel-status error');
    expect(commands()).toEqual([]);
  });

  it('a success clears capture, tags and note, reloads history and collapses 1800 ms later', async () => {
    await prepared();
    let answer;
    fakeBridge.answer(
      'upload_capture',
      () =>
        new Promise((r) => {
          answer = r;
        }),
    );
    click($('btn-save-capture'));
    await flush();
    expect($('btn-save-capture').disabled).toBe(true);
    expect($('btn-save-capture').textContent.trim()).toBe('Saving...');
    expect(hidden('upload-overlay')).toBe(false);
    expect(fakeBridge.callsTo('upload_capture')).toEqual([
      {
        imageBase64: IMAGE,
        filename: 'capture-1765800000123.png',
        tags: ['evidence', 'draft'],
        note: ' a note ',
        intent: '',
      },
    ]);

    answer({ success: true, screenshot_id: 's-1', error: null });
    await flush();
    expect(hidden('upload-overlay')).toBe(true);
    expect($('panel-status').textContent).toBe('Saved to your library.');
    expect($('panel-status').className).toBe('panel-status success');
    expect(document.querySelectorAll('.tag-pill.selected')).toHaveLength(0);
    expect($('panel-note').value).toBe('');
    expect($('panel-word-count').textContent).toBe('0 / 60');
    expect($('btn-save-capture').disabled).toBe(false);
    expect($('btn-save-capture').textContent.trim()).toBe('Save to library');
    expect($('btn-save-capture').querySelector('svg')).not.toBeNull();
    expect(commands()).toEqual(['upload_capture', 'get_recent_captures']);
    expect($('last-capture-title').textContent).toBe('Screenshot ready');

    await vi.advanceTimersByTimeAsync(1799);
    expect(hidden('panel-status')).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(hidden('panel-status')).toBe(true);
    expect(heights()).toEqual([56]);

    click($('btn-save-capture'));
    await flush();
    expect($('panel-status').textContent).toBe('No screenshot ready. Click New to capture first.');
  });

  it.each([
    [
      'success false with an error',
      { success: false, screenshot_id: null, error: 'Storage upload failed' },
      'Storage upload failed',
    ],
    [
      'success false without an error',
      { success: false, screenshot_id: null, error: null },
      'Save failed. Sign out and sign back in.',
    ],
    ['a rejected call', Error('Not authenticated'), 'Save failed. Sign out and sign back in.'],
  ])('%s keeps capture, tags and note for another try', async (_, answer, text) => {
    await prepared();
    if (answer instanceof Error) fakeBridge.fail('upload_capture', answer.message);
    else fakeBridge.answer('upload_capture', answer);
    click($('btn-save-capture'));
    await flush();
    expect($('panel-status').textContent).toBe(text);
    expect($('panel-status').className).toBe('panel-status error');
    expect(hidden('upload-overlay')).toBe(true);
    expect($('btn-save-capture').disabled).toBe(false);
    expect($('btn-save-capture').textContent.trim()).toBe('Save to library');
    expect($('panel-note').value).toBe(' a note ');
    await vi.advanceTimersByTimeAsync(5000);
    expect(hidden('panel-status')).toBe(false);
    expect(heights()).toEqual([]);

    fakeBridge.answer('upload_capture', { success: true });
    click($('btn-save-capture'));
    await flush();
    const [first, second] = fakeBridge.callsTo('upload_capture');
    expect(second).toEqual(first);
    expect(second.tags).toEqual(['evidence', 'draft']);
  });

  it('the 1800 ms timers are never cancelled', async () => {
    const page = await prepared();
    fakeBridge.answer('upload_capture', { success: true });
    click($('btn-save-capture'));
    await flush();
    await vi.advanceTimersByTimeAsync(1000);
    click($('btn-smart-actions'));
    await flush();
    expect(heights()).toEqual([520]);
    await vi.advanceTimersByTimeAsync(800);
    // The save's collapse runs although the user expanded the panel again.
    expect(heights()).toEqual([520, 56]);
    expect(hidden('expand-panel')).toBe(true);

    await withCapture(page);
    click($('btn-copy-capture'));
    await vi.advanceTimersByTimeAsync(1000);
    fakeBridge.emit('snip-error', 'No screen found');
    await flush();
    await vi.advanceTimersByTimeAsync(800);
    // Copy's timer hides whatever status shows when it fires.
    expect(hidden('panel-status')).toBe(true);
  });
});

describe('copy', () => {
  it('without a capture says so', async () => {
    await importPage({ start: true });
    click($('btn-copy-capture'));
    expect($('panel-status').textContent).toBe('No screenshot ready. Click New to capture first.');
    expect($('panel-status').className).toBe('panel-status error');
    await vi.advanceTimersByTimeAsync(5000);
    expect(hidden('panel-status')).toBe(false);
  });

  it('with a capture shows its status for 1800 ms and calls nothing', async () => {
    const page = await importPage({ start: true });
    await withCapture(page);
    click($('btn-copy-capture'));
    expect($('panel-status').textContent).toBe('Image ready. Use Save to library to store it.');
    expect($('panel-status').className).toBe('panel-status success');
    await vi.advanceTimersByTimeAsync(1799);
    expect(hidden('panel-status')).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(hidden('panel-status')).toBe(true);
    expect(commands()).toEqual([]);
  });
});

describe('recent captures', () => {
  const strip = () => $('panel-history');
  const empty = () => [...strip().children].map((c) => [c.className, c.textContent]);

  it.each([
    ['a rejected call', null],
    ['an empty list', []],
  ])('%s shows "No captures yet"', async (_, answer) => {
    const page = await importPage();
    if (answer === null) fakeBridge.fail('get_recent_captures', 'Not authenticated');
    else fakeBridge.answer('get_recent_captures', answer);
    strip().replaceChildren();
    await page.panel.loadHistory();
    expect(fakeBridge.callsTo('get_recent_captures')).toEqual([{ limit: 5 }]);
    expect(empty()).toEqual([['panel-history-empty', 'No captures yet']]);
  });

  it('builds one item per row in order, attributes as plain text', async () => {
    const page = await importPage();
    const markup = '<img src=x onerror="alert(1)"><b>bold</b>';
    fakeBridge.answer('get_recent_captures', [
      { filename: 'capture-2.png', image_url: 'https://cdn.example/a.png' },
      { filename: markup, image_url: 'u-1/capture-1.png' },
      { filename: '' },
    ]);
    await page.panel.loadHistory();
    const items = [...strip().children];
    expect(items.map((i) => [i.className, i.getAttribute('title'), i.children.length])).toEqual([
      ['history-thumb', 'capture-2.png', 1],
      ['history-thumb', markup, 1],
      ['history-thumb', 'capture', 1],
    ]);
    expect(items.map((i) => i.querySelector('img').getAttribute('src'))).toEqual([
      'https://cdn.example/a.png',
      `${base_url}/storage/v1/object/public/screenshots/u-1/capture-1.png`,
      '',
    ]);
    expect(strip().querySelectorAll('b')).toHaveLength(0);
    expect(strip().querySelectorAll('img')).toHaveLength(3);
  });

  it('hides an image that fails to load and keeps its frame', async () => {
    const page = await importPage();
    fakeBridge.answer('get_recent_captures', [{ filename: 'a', image_url: 'https://x/a.png' }]);
    await page.panel.loadHistory();
    const img = strip().querySelector('img');
    img.dispatchEvent(new Event('error'));
    expect(img.style.display).toBe('none');
    expect(strip().querySelectorAll('.history-thumb')).toHaveLength(1);
  });

  it.each([
    ['a row that is not an object', [{ filename: 'a', image_url: 'https://x/a.png' }, 'row']],
    ['an image_url that is not text', [{ filename: 'a', image_url: 42 }]],
    ['an answer that is not a list', { rows: [] }],
  ])('%s leaves the strip unchanged', async (_, answer) => {
    const page = await importPage();
    const before = strip().innerHTML;
    fakeBridge.answer('get_recent_captures', answer);
    await page.panel.loadHistory();
    expect(strip().innerHTML).toBe(before);
  });

  it.each([
    [undefined, ''],
    [null, ''],
    ['', ''],
    ['https://cdn.example/u/c.png', 'https://cdn.example/u/c.png'],
    ['http://cdn.example/c.png', `${base_url}/storage/v1/object/public/screenshots/http://cdn.example/c.png`],
    ['u-1/capture-1.png', `${base_url}/storage/v1/object/public/screenshots/u-1/capture-1.png`],
  ])('thumbUrl(%j) is %j', async (value, want) => {
    const page = await importPage();
    expect(page.panel.thumbUrl(value)).toBe(want);
  });
});
