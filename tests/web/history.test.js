import { describe, it, expect } from 'vitest';
import { usePage, fakeBridge, $ } from './pageHarness.js';
import { base_url } from 'brivel:settings';

const importPage = usePage();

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
    await page.history.loadHistory();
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
    await page.history.loadHistory();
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
    await page.history.loadHistory();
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
    await page.history.loadHistory();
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
    expect(page.history.thumbUrl(value)).toBe(want);
  });
});
