import { describe, it, expect, vi } from 'vitest';
import {
  usePage,
  fakeBridge,
  flush,
  click,
  typeInto,
  $,
  hidden,
  withCapture,
  CAPTURE,
  heights,
  commands,
} from './pageHarness.js';

const importPage = usePage();

const tag = (name) => document.querySelector(`.tag-pill[data-tag="${name}"]`);

describe('accepting a capture', () => {
  it('shows the thumbnail and texts after leaving full screen, then expands', async () => {
    const page = await importPage({ start: true });
    await page.capture.acceptCapture(CAPTURE);
    expect(commands()).toEqual(['exit_fullscreen', 'resize_window']);
    expect(heights()).toEqual([520]);
    const imgs = $('last-capture-thumb').querySelectorAll('img');
    expect(imgs).toHaveLength(1);
    expect(imgs[0].getAttribute('src')).toBe(`data:image/png;base64,${CAPTURE}`);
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
        imageBase64: CAPTURE,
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
