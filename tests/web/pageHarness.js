// Test harness for the page modules: the real markup of web/index.html, a fresh copy
// of the page's modules for every test (their state is module-level), a fake fetch,
// and removal of the listeners the page puts on document and window.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, resolve } from 'node:path';
import { vi, beforeEach, afterEach } from 'vitest';
import { fakeBridge } from './setup.js';

const here = dirname(fileURLToPath(import.meta.url));
const markup = readFileSync(resolve(here, '../../web/index.html'), 'utf8');

export { fakeBridge };

export function loadMarkup() {
  const doc = new DOMParser().parseFromString(markup, 'text/html');
  document.body.innerHTML = doc.body.innerHTML;
}

export const $ = (id) => document.getElementById(id);

// Enough turns of the microtask queue for the page's await chains to settle.
export async function flush() {
  for (let i = 0; i < 50; i += 1) await Promise.resolve();
}

export function click(el) {
  el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
}

export function mouse(target, type, x, y) {
  target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y }));
}

export function key(target, name) {
  target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }));
}

export function typeInto(el, value) {
  el.value = value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
}

// A fetch stand-in answering each request with {status, body}; body is sent as
// JSON unless it is already a string. A function answer gets (url, init).
export function fakeFetch(...answers) {
  const queue = [...answers];
  const fn = vi.fn(async (url, init) => {
    let answer = queue.length > 1 ? queue.shift() : queue[0];
    if (typeof answer === 'function') answer = await answer(url, init);
    if (answer instanceof Error) throw answer;
    const text = typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body);
    return {
      status: answer.status,
      ok: answer.status >= 200 && answer.status <= 299,
      json: async () => JSON.parse(text),
      text: async () => text,
    };
  });
  vi.stubGlobal('fetch', fn);
  return fn;
}

// How long one import of the page's modules may take. The first one in a file transforms them,
// which on a loaded machine has taken longer than a test's whole limit; it is paid in the hook,
// never inside a test's own time.
const IMPORT_LIMIT_MS = 120000;

async function importModules() {
  const main = await import('../../web/src/main.js');
  const session = await import('../../web/src/session.js');
  const panel = await import('../../web/src/panel.js');
  const capture = await import('../../web/src/capture.js');
  const history = await import('../../web/src/history.js');
  const crop = await import('../../web/src/crop.js');
  return { main, session, panel, capture, history, crop };
}

// Installs the per-test lifecycle: markup, clean storage, fresh modules, imported before the test
// starts. Returns a function that hands the test those modules (optionally running start-up).
export function usePage() {
  let added = [];
  let modules = null;
  // The test now running; an import that finishes after its test ended is dropped.
  let current = null;
  beforeEach(async () => {
    const mine = {};
    current = mine;
    added = [];
    for (const target of [document, window]) {
      const original = target.addEventListener;
      vi.spyOn(target, 'addEventListener').mockImplementation(function (type, fn, opts) {
        added.push([target, type, fn, opts]);
        return original.call(this, type, fn, opts);
      });
    }
    loadMarkup();
    localStorage.clear();
    vi.resetModules();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    const loaded = await importModules();
    if (current === mine) modules = loaded;
  }, IMPORT_LIMIT_MS);
  afterEach(() => {
    current = null;
    modules = null;
    for (const [target, type, fn, opts] of added) target.removeEventListener(type, fn, opts);
    vi.useRealTimers();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });
  return async function importPage({ start = false } = {}) {
    if (!modules) throw new Error('the page modules were not imported for this test');
    const page = modules;
    if (start) {
      page.main.startPage();
      await flush();
    }
    return page;
  };
}

export const hidden = (id) => document.getElementById(id).classList.contains('hidden');

// A screenshot's text as the host sends it: long enough to count as an image.
export const CAPTURE = 'iVBORw0KGgo'.padEnd(400, 'A');

// A capture waiting in the panel, with the calls it took forgotten.
export async function withCapture(page, image = CAPTURE) {
  await page.capture.acceptCapture(image);
  await flush();
  fakeBridge.reset();
  fakeBridge.install();
}

// The window heights asked of the host, in order.
export function heights() {
  return fakeBridge.callsTo('resize_window').map((a) => a.height);
}

export function commands() {
  return fakeBridge.calls.map((c) => c.cmd).filter((c) => !c.startsWith('plugin:event|'));
}
