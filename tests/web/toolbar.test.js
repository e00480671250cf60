import { describe, it, expect } from 'vitest';
import { usePage, fakeBridge, flush, click, $, hidden, heights, commands } from './pageHarness.js';

const importPage = usePage();

const menuEntry = (menu, text) =>
  [...$(menu).querySelectorAll('.slim-dropdown-item')].find((e) => e.textContent.trim() === text);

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
