import { describe, it, expect, vi } from 'vitest';
import { usePage, click, $, hidden, heights, commands } from './pageHarness.js';

const importPage = usePage();

const menuEntry = (menu, text) =>
  [...$(menu).querySelectorAll('.slim-dropdown-item')].find((e) => e.textContent.trim() === text);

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
