// overlay.html's region drag, driven with mouse events; its host calls land in the fake bridge.
import { readFileSync } from 'node:fs';
import { beforeAll, describe, expect, it } from 'vitest';
import { fakeBridge } from './setup.js';
import { webRoot } from './buildPage.js';

const source = readFileSync(`${webRoot}/overlay.html`, 'utf8');

beforeAll(() => {
  const parsed = new DOMParser().parseFromString(source, 'text/html');
  const script = parsed.querySelector('script');
  script.remove();
  document.head.innerHTML = parsed.head.innerHTML;
  document.body.innerHTML = parsed.body.innerHTML;
  new Function(script.textContent)();
});

const $ = (id) => document.getElementById(id);
const mouse = (type, x, y) =>
  document.body.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, bubbles: true }));
const key = (k) => document.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('overlay page', () => {
  it('is self-contained: its own style and classic script, nothing loaded', () => {
    expect(source).not.toMatch(/\b(src|href)=/);
    expect(source).not.toMatch(/type="module"/);
    expect($('hint').textContent).toBe('Click and drag to select a region. Press Escape to cancel.');
    expect(getComputedStyle($('selection')).display).toBe('none');
    expect(getComputedStyle($('coords')).display).toBe('none');
  });

  it('spans the rectangle between press and pointer and labels its size', () => {
    mouse('mousedown', 300, 200);
    expect($('selection').style.display).toBe('block');
    mouse('mousemove', 120, 260);
    const s = $('selection').style;
    expect([s.left, s.top, s.width, s.height]).toEqual(['120px', '200px', '180px', '60px']);
    expect($('coords').textContent).toBe('180 x 60');
    expect([$('coords').style.left, $('coords').style.top]).toEqual(['130px', '270px']);
    mouse('mouseup', 120, 260);
    expect($('selection').style.display).toBe('none');
    expect($('coords').style.display).toBe('none');
  });

  it.each([
    ['a region', [10, 20], [210.4, 120.6], 'complete_region_capture', { x: 10, y: 20, width: 200, height: 101 }],
    ['dragged up and left', [210, 120], [10, 20], 'complete_region_capture', { x: 10, y: 20, width: 200, height: 100 }],
    ['exactly 10 x 10', [0, 0], [10, 10], 'complete_region_capture', { x: 0, y: 0, width: 10, height: 10 }],
    ['too narrow', [10, 20], [19, 220], 'cancel_region_capture', undefined],
    ['too low', [10, 20], [210, 29], 'cancel_region_capture', undefined],
    ['a click', [50, 50], [50, 50], 'cancel_region_capture', undefined],
  ])('release after %s calls the host', async (_name, [x0, y0], [x1, y1], cmd, args) => {
    fakeBridge.fail(cmd, `Command ${cmd} not found`);
    mouse('mousedown', x0, y0);
    mouse('mousemove', x1, y1);
    mouse('mouseup', x1, y1);
    await settle();
    expect(fakeBridge.calls.map((c) => [c.cmd, c.args])).toEqual([[cmd, args === undefined ? {} : args]]);
  });

  it('Escape cancels, also during a drag, and the drag ends', async () => {
    fakeBridge.fail('cancel_region_capture', 'unknown command');
    mouse('mousedown', 10, 10);
    mouse('mousemove', 100, 100);
    key('Escape');
    await settle();
    expect($('selection').style.display).toBe('none');
    mouse('mouseup', 200, 200);
    key('Enter');
    await settle();
    expect(fakeBridge.calls.map((c) => c.cmd)).toEqual(['cancel_region_capture']);
  });

  it('moves without a press draw nothing', () => {
    mouse('mousemove', 40, 40);
    mouse('mouseup', 40, 40);
    expect($('selection').style.display).toBe('none');
    expect(fakeBridge.calls).toEqual([]);
  });

  it('survives a page without the global script object', () => {
    delete window.__BRIVEL__;
    mouse('mousedown', 0, 0);
    expect(() => mouse('mouseup', 100, 100)).not.toThrow();
  });
});
