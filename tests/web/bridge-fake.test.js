import { describe, it, expect } from 'vitest';
import { fakeBridge } from './setup.js';

describe('fake bridge', () => {
  it('records invokes and answers per command', async () => {
    fakeBridge.answer('get_x', { a: 1 });
    fakeBridge.answer('echo', (args) => args.v * 2);
    fakeBridge.fail('bad', 'nope');
    const inv = window.__BRIVEL_INTERNALS__.invoke;
    await expect(inv('get_x')).resolves.toEqual({ a: 1 });
    await expect(inv('echo', { v: 21 })).resolves.toBe(42);
    await expect(inv('bad')).rejects.toBe('nope');
    await expect(inv('unset')).resolves.toBeNull();
    expect(fakeBridge.calls.map((c) => c.cmd)).toEqual(['get_x', 'echo', 'bad', 'unset']);
    expect(fakeBridge.callsTo('echo')).toEqual([{ v: 21 }]);
  });

  it('delivers events to listeners until they unlisten', async () => {
    const got = [];
    const unlisten = await window.__BRIVEL__.event.listen('snip-error', (e) => got.push(e.payload));
    expect(fakeBridge.listeners('snip-error')).toBe(1);
    fakeBridge.emit('snip-error', 'boom');
    fakeBridge.emit('hotkey-capture', null);
    await unlisten();
    fakeBridge.emit('snip-error', 'later');
    expect(got).toEqual(['boom']);
    expect(fakeBridge.listeners('snip-error')).toBe(0);
  });

  it('starts each test clean', () => {
    expect(fakeBridge.calls).toEqual([]);
  });
});
