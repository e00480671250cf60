import { describe, it, expect, vi } from 'vitest';
import {
  usePage,
  fakeBridge,
  flush,
  click,
  $,
  hidden,
  withCapture,
  CAPTURE,
  heights,
  commands,
} from './pageHarness.js';

const importPage = usePage();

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
    expect(fakeBridge.callsTo('upload_capture')[0].imageBase64).toBe(CAPTURE);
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
    const { listen } = fakeBridge.internals;
    window.__BRIVEL_INTERNALS__ = {
      ...fakeBridge.internals,
      listen: (event, handler) => (event === 'snip-error' ? Promise.reject('not allowed') : listen(event, handler)),
    };
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await importPage({ start: true });
    expect(fakeBridge.callsTo('plugin:event|listen').map((a) => a.event)).toEqual(['snip-complete']);
    expect(fakeBridge.listeners('snip-complete')).toBe(1);
    expect(hidden('panel-status')).toBe(true);
    expect(errors).not.toHaveBeenCalled();
  });
});
