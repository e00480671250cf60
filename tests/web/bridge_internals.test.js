// The shell's page-side bridge script (src/shell/bridge/internals.js) joined with the GTK backend's
// WebKit transport (src/shell/gtk/bridge_transport.js), run in a bare context of its own with a fake
// WebKit message handler, as the shell injects it: key substituted, before any page.
import { describe, it, expect } from 'vitest';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, resolve } from 'node:path';
import vm from 'node:vm';
import { readdirSync } from 'node:fs';

// What the bridge script reaches of the page's globals.
const scriptGlobals = { btoa, Uint8Array, ArrayBuffer, Promise, Map, Object, String, JSON };

const here = dirname(fileURLToPath(import.meta.url));
const source = readFileSync(resolve(here, '../../src/shell/bridge/internals.js'), 'utf8');
const transport = readFileSync(resolve(here, '../../src/shell/gtk/bridge_transport.js'), 'utf8');
const globalDir = resolve(here, '../../src/shell/bridge/global');
// The global script set, in the order the shell injects it after the bridge.
const globalScripts = readdirSync(globalDir)
  .filter((f) => f.endsWith('.js'))
  .sort();
const KEY = 'k"ey\\</script>\u2028:1234';

// As the shell injects a page script: the program's names in place of the placeholders.
function withNames(text) {
  return text
    .replaceAll('__SHELL_INTERNALS__', '__BRIVEL_INTERNALS__')
    .replaceAll('__SHELL_GLOBAL__', '__BRIVEL__')
    .replaceAll('__SHELL_HANDLER__', 'brivel');
}
// The transport first, so that its placeholders take the names too; the key last.
const bridgeWithKey = (key) =>
  withNames(source.replaceAll('__SHELL_TRANSPORT__', transport)).replaceAll(
    '__SHELL_INVOKE_KEY__',
    JSON.stringify(key),
  );

// A page window with a message handler that answers through `reply(message)`.
function loadBridge(reply = () => ({ ok: true, value: null }), { handler = true } = {}) {
  const posted = [];
  const beside = [];
  const postedTexts = [];
  const window = {};
  if (handler) {
    window.webkit = {
      messageHandlers: {
        brivel: {
          // As the shell's handler: the call arrives as JSON text (with its long texts after it in
          // an array), the answer goes back as JSON text.
          postMessage(sent) {
            const [text, ...texts] = Array.isArray(sent) ? sent : [sent];
            if (typeof text !== 'string' || texts.some((t) => typeof t !== 'string'))
              throw new Error('the bridge posted a non-text message');
            const message = JSON.parse(text);
            postedTexts.push(text);
            posted.push(message);
            beside.push(texts);
            // WebKit rejects the post with an Error carrying the host's text.
            return Promise.resolve()
              .then(() => reply(message))
              .then((answer) => {
                if (answer === undefined) return undefined;
                throw new Error(typeof answer === 'string' ? answer : JSON.stringify(answer));
              });
          },
        },
      },
    };
  }
  const context = vm.createContext({ window, ...scriptGlobals, Error });
  vm.runInContext(bridgeWithKey(KEY), context);
  for (const file of globalScripts) vm.runInContext(withNames(readFileSync(resolve(globalDir, file), 'utf8')), context);
  return {
    window,
    posted,
    beside,
    postedTexts,
    internals: window.__BRIVEL_INTERNALS__,
    run: (code) => vm.runInContext(code, context),
  };
}

describe('invoke', () => {
  it('posts the name, the arguments and the key, and resolves with the value', async () => {
    const { internals, posted } = loadBridge(() => ({ ok: true, value: { signed: false } }));
    await expect(internals.invoke('is_authenticated', { a: [1, 'x'] })).resolves.toEqual({ signed: false });
    expect(posted).toEqual([{ cmd: 'is_authenticated', args: { a: [1, 'x'] }, key: KEY }]);
  });

  it('sends an empty argument object by default', async () => {
    const { internals, posted } = loadBridge();
    await internals.invoke('toggle_window');
    expect(posted[0]).toEqual({ cmd: 'toggle_window', args: {}, key: KEY });
  });

  it.each([
    ['an ArrayBuffer', () => new Uint8Array([0, 1, 2, 250, 255]).buffer],
    ['a Uint8Array', () => new Uint8Array([0, 1, 2, 250, 255])],
  ])('sends %s as base64 bytes instead of arguments', async (_, make) => {
    const { internals, posted } = loadBridge();
    await internals.invoke('upload', make());
    expect(posted[0]).toEqual({ cmd: 'upload', bytes: 'AAEC+v8=', key: KEY });
  });

  it('encodes large byte arguments completely', async () => {
    const { internals, posted } = loadBridge();
    const bytes = new Uint8Array(200000).map((_, i) => i * 7);
    await internals.invoke('upload', bytes);
    expect(Buffer.from(posted[0].bytes, 'base64').equals(Buffer.from(bytes))).toBe(true);
  });

  it('carries long texts of the arguments beside the JSON, named where they go', async () => {
    const { internals, posted, beside } = loadBridge();
    const image = 'QUJD'.repeat(40000);
    const note = '\u00e9\u{1F600}"\\'.repeat(20000);
    await internals.invoke('save', { image, tags: ['a'], note, ['__proto__']: image });
    expect(posted[0]).toEqual({
      cmd: 'save',
      key: KEY,
      args: { image: null, tags: ['a'], note: null, ['__proto__']: null },
      large: ['image', 'note', '__proto__'],
    });
    expect(beside[0]).toEqual([image, note, image]);
    expect(Object.keys(posted[0].args)).toEqual(['image', 'tags', 'note', '__proto__']);
  });

  it.each([
    ['a short text', () => ({ text: 'x'.repeat(1000) })],
    ['a long text deeper in', () => ({ inner: { text: 'x'.repeat(70000) } })],
    ['an array of arguments', () => ['x'.repeat(70000)]],
    ['arguments that write themselves', () => ({ text: 'x'.repeat(70000), toJSON: () => ({ written: true }) })],
  ])('keeps %s in the JSON', async (_, make) => {
    const { internals, posted, beside } = loadBridge();
    const args = make();
    await internals.invoke('x', args);
    expect(posted[0]).toEqual({ cmd: 'x', key: KEY, args: JSON.parse(JSON.stringify(args)) });
    expect(beside[0]).toEqual([]);
  });

  // The host reads only well-formed text: JSON.stringify's escape of a lone surrogate is refused
  // there, so the bridge sends U+FFFD in its place, in names and values, short texts and long.
  it.each([
    ['a lone high surrogate', { note: '\ud800' }, { note: '\ufffd' }],
    ['a lone low surrogate in a name', { ['k\udc00']: 1 }, { ['k\ufffd']: 1 }],
    ['a pair and a half', { t: 'a\ud83d\ude00b\ud83d' }, { t: 'a\ud83d\ude00b\ufffd' }],
    ['reversed halves', { t: '\ude00\ud83d' }, { t: '\ufffd\ufffd' }],
    ['a long text', { t: 'x'.repeat(70000) + '\ud800' }, { t: 'x'.repeat(70000) + '\ufffd' }],
    ['deeper in', { a: [{ b: '\udbff' }] }, { a: [{ b: '\ufffd' }] }],
    ['backslashes before one', { t: '\\\\\ud800' }, { t: '\\\\\ufffd' }],
    ['the text of an escape, not one', { t: '\\ud800 \\\\ud800' }, { t: '\\ud800 \\\\ud800' }],
  ])('sends %s as text the host reads', async (_, args, readable) => {
    const { internals, posted, postedTexts, beside } = loadBridge();
    await internals.invoke('is_authenticated', args);
    expect(posted[0]).toEqual({ cmd: 'is_authenticated', key: KEY, args: readable });
    expect(beside[0]).toEqual([]);
    // No escape of a surrogate half remains: the text is what WebKit hands the host, as UTF-8.
    expect(postedTexts[0]).not.toMatch(/(^|[^\\])(\\\\)*\\ud[89a-f]/);
    expect(postedTexts[0].isWellFormed()).toBe(true);
  });

  it('sends a lone surrogate in the command name as U+FFFD too', async () => {
    const { internals, posted } = loadBridge(() => ({ ok: false, error: 'Command x\ufffd not found' }));
    await expect(internals.invoke('x\ud800')).rejects.toBe('Command x\ufffd not found');
    expect(posted[0].cmd).toBe('x\ufffd');
  });

  it.each([
    ['an error answer', () => ({ ok: false, error: 'Command nope not found' }), 'Command nope not found'],
    [
      'a rejected post',
      () => {
        throw new Error('handler gone');
      },
      'handler gone',
    ],
    ['a rejected post with text', () => Promise.reject('plain text'), 'plain text'],
    ['no answer value', () => undefined, 'the host gave no answer'],
  ])('rejects with a text on %s', async (_, reply, text) => {
    const { internals } = loadBridge(reply);
    const outcome = await internals.invoke('nope').then(
      () => 'resolved',
      (e) => e,
    );
    expect(outcome).toBe(text);
  });

  it('hands the answer over with its members in the order the host wrote them', async () => {
    const { internals } = loadBridge(() => '{"ok":true,"value":{"success":true,"screenshot_id":"s","error":null}}');
    const value = await internals.invoke('upload_capture', {});
    expect(Object.keys(value)).toEqual(['success', 'screenshot_id', 'error']);
  });

  it.each([
    ['an answer that is not the envelope', () => '{"ok":"yes"}', '{"ok":"yes"}'],
    ['an answer that is not JSON', () => '{"ok": broken', '{"ok": broken'],
    ['a post the host let go', () => undefined, 'the host gave no answer'],
  ])('rejects on %s', async (_, reply, text) => {
    const { internals } = loadBridge(reply);
    await expect(internals.invoke('x')).rejects.toBe(text);
  });

  it('refuses arguments JSON cannot carry at once, without posting', async () => {
    const { internals, posted, run } = loadBridge();
    const cyclic = run('const c = {}; c.self = c; c');
    const outcome = await internals.invoke('x', cyclic).then(
      () => 'resolved',
      (e) => e,
    );
    expect(outcome).toMatch(/circular|cycl/i);
    expect(posted).toEqual([]);
  });

  it('rejects when the page has no host bridge', async () => {
    const { internals } = loadBridge(undefined, { handler: false });
    await expect(internals.invoke('x')).rejects.toBe('the host bridge is not available');
  });

  it('resolves a null value and falsy values as given', async () => {
    for (const value of [null, false, 0, '']) {
      const { internals } = loadBridge(() => ({ ok: true, value }));
      await expect(internals.invoke('x')).resolves.toBe(value);
    }
  });
});

// The bridge itself knows no toolkit: another backend's transport may answer by fulfilling.
describe('another transport', () => {
  function withTransport(connect) {
    const window = {};
    const context = vm.createContext({ window, otherTransport: connect, ...scriptGlobals });
    const script = withNames(source.replaceAll('__SHELL_TRANSPORT__', 'otherTransport'));
    vm.runInContext(script.replaceAll('__SHELL_INVOKE_KEY__', '"k"'), context);
    return window.__BRIVEL_INTERNALS__;
  }

  it.each([
    ['an answer text', () => async () => '{"ok":true,"value":[1]}', { value: [1] }],
    ['an error answer', () => async () => '{"ok":false,"error":"no"}', { error: 'no' }],
    ['no answer', () => async () => undefined, { error: 'the host gave no answer' }],
    ['a failure of its own', () => () => Promise.reject(new Error('pipe closed')), { error: 'pipe closed' }],
    ['no way to the host', () => null, { error: 'the host bridge is not available' }],
  ])('settles the call on %s', async (_, connect, want) => {
    const internals = withTransport(connect);
    const got = await internals.invoke('x').then(
      (value) => ({ value }),
      (error) => ({ error }),
    );
    expect(got).toEqual(want);
  });
});

describe('callbacks', () => {
  it('delivers data to a registered callback until it is unregistered', () => {
    const { internals } = loadBridge();
    const got = [];
    const id = internals.transformCallback((d) => got.push(d));
    internals.runCallback(id, { payload: 'a' });
    internals.runCallback(id, { payload: 'b' });
    internals.unregisterCallback(id);
    internals.runCallback(id, { payload: 'c' });
    expect(got).toEqual([{ payload: 'a' }, { payload: 'b' }]);
  });

  it('runs a once callback a single time and ignores unknown ids', () => {
    const { internals } = loadBridge();
    let count = 0;
    const id = internals.transformCallback(() => count++, true);
    internals.runCallback(id, null);
    internals.runCallback(id, null);
    internals.runCallback(9999, null);
    expect(count).toBe(1);
  });

  it('gives every callback its own number', () => {
    const { internals } = loadBridge();
    const ids = [1, 2, 3].map(() => internals.transformCallback(() => {}));
    expect(new Set(ids).size).toBe(3);
    ids.forEach((id) => expect(Number.isInteger(id) && id > 0).toBe(true));
  });
});

describe('the global script object', () => {
  it('is the core object with one object of calls for each enabled facility', async () => {
    const calls = {
      clipboardManager: { readText: 'clipboard-manager|read_text', writeText: 'clipboard-manager|write_text' },
      dialog: { message: 'dialog|message', open: 'dialog|open', save: 'dialog|save' },
      fs: {
        exists: 'fs|exists',
        readDir: 'fs|read_dir',
        readFile: 'fs|read_file',
        readTextFile: 'fs|read_text_file',
        mkdir: 'fs|mkdir',
      },
      globalShortcut: {
        register: 'global-shortcut|register',
        unregister: 'global-shortcut|unregister',
        isRegistered: 'global-shortcut|is_registered',
      },
      http: { fetch: 'http|fetch' },
      notification: {
        notify: 'notification|notify',
        isPermissionGranted: 'notification|is_permission_granted',
        requestPermission: 'notification|request_permission',
      },
      shell: { open: 'shell|open' },
    };
    const { window, posted } = loadBridge();
    const g = window.__BRIVEL__;
    expect(Object.keys(g).sort()).toEqual(['core', 'event', ...Object.keys(calls)].sort());
    for (const [name, methods] of Object.entries(calls)) {
      expect(Object.isFrozen(g[name])).toBe(true);
      expect(Object.keys(g[name]).sort()).toEqual(Object.keys(methods).sort());
      for (const [method, key] of Object.entries(methods)) {
        posted.length = 0;
        await g[name][method]();
        expect(posted).toEqual([{ cmd: 'plugin:' + key, args: {}, key: KEY }]);
      }
    }
  });

  it('facility extensions call their facility commands', async () => {
    const { window, posted } = loadBridge();
    await window.__BRIVEL__.shell.open({ path: 'https://example.com' });
    expect(posted[0]).toEqual({ cmd: 'plugin:shell|open', args: { path: 'https://example.com' }, key: KEY });
  });

  it('carries core.invoke and core.transformCallback', async () => {
    const { window, posted } = loadBridge(() => ({ ok: true, value: 7 }));
    await expect(window.__BRIVEL__.core.invoke('cancel_region_capture')).resolves.toBe(7);
    expect(posted[0].cmd).toBe('cancel_region_capture');
    expect(typeof window.__BRIVEL__.core.transformCallback(() => {})).toBe('number');
  });

  it('event.listen subscribes through the event facility and resolves to an unlisten function', async () => {
    const { window, internals, posted } = loadBridge((m) => ({
      ok: true,
      value: m.cmd === 'plugin:event|listen' ? 42 : null,
    }));
    // One subscription procedure, the bridge's own, for the global object and the page alike.
    expect(window.__BRIVEL__.event.listen).toBe(internals.listen);
    const got = [];
    const unlisten = await window.__BRIVEL__.event.listen('hotkey-capture', (e) => got.push(e.payload));
    const { handler } = posted[0].args;
    expect(posted[0]).toEqual({
      cmd: 'plugin:event|listen',
      args: { event: 'hotkey-capture', target: { kind: 'Any' }, handler },
      key: KEY,
    });
    internals.runCallback(handler, { event: 'hotkey-capture', id: 42, payload: null });
    await unlisten();
    internals.runCallback(handler, { event: 'hotkey-capture', id: 42, payload: 'late' });
    expect(got).toEqual([null]);
    expect(posted[1]).toEqual({
      cmd: 'plugin:event|unlisten',
      args: { event: 'hotkey-capture', eventId: 42 },
      key: KEY,
    });
  });
});

describe('injection', () => {
  it('keeps the first bridge when injected twice, and page script cannot replace it', () => {
    const { window, internals, run } = loadBridge();
    run(bridgeWithKey('other'));
    run('try { window.__BRIVEL_INTERNALS__ = {}; } catch (e) {}');
    expect(window.__BRIVEL_INTERNALS__).toBe(internals);
  });

  it('carries its key and transport placeholders exactly where the shell substitutes them', () => {
    expect(source.match(/__SHELL_INVOKE_KEY__/g)).toHaveLength(1);
    expect(source.match(/__SHELL_TRANSPORT__/g)).toHaveLength(1);
    expect(transport).not.toMatch(/__SHELL_(INVOKE_KEY|TRANSPORT)__/);
  });

  it('names nothing of the program: every name is a placeholder', () => {
    const scripts = [source, transport, ...globalScripts.map((f) => readFileSync(resolve(globalDir, f), 'utf8'))];
    for (const text of scripts) expect(text).not.toMatch(/brivel/i);
  });
});
