import { describe, it, expect } from 'vitest';
import { usePage, fakeBridge, flush, click, $, hidden, heights, commands } from './pageHarness.js';

const importPage = usePage();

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
