// Installs a fake host bridge before every test: `window.__BRIVEL_INTERNALS__` and
// the global script object `window.__BRIVEL__`, shaped like the shell's injected script.
//
//   import { fakeBridge } from './setup.js';   (also globalThis.fakeBridge)
//   fakeBridge.calls              every invoke: [{cmd, args, options}], in order
//   fakeBridge.callsTo(cmd)       the args of each invoke of cmd
//   fakeBridge.answer(cmd, v)     invoke(cmd) resolves with v; a function v(args, options)
//                                 is called and its result (or promise) is the answer;
//                                 if it throws, the invoke rejects with the error's text
//   fakeBridge.fail(cmd, text)    invoke(cmd) rejects with the string text
//   fakeBridge.emit(event, payload)  delivers a host event to every page listener of it
//   fakeBridge.listeners(event)   how many page listeners the event has
//   fakeBridge.reset()            forget calls, answers and listeners (done before each test)
// Commands with no answer resolve with null. 'plugin:event|listen' / '|unlisten'
// are answered by the fake itself (and recorded in calls like any other).
import { beforeEach } from 'vitest';

function errorText(e) {
  return typeof e === 'string' ? e : (e && e.message) || String(e);
}

function createFakeBridge() {
  const state = { calls: [], answers: new Map(), callbacks: new Map(), nextCallback: 1, subs: new Map(), nextEvent: 1 };

  async function answerFor(cmd, args, options) {
    if (cmd === 'plugin:event|listen') {
      const id = state.nextEvent++;
      state.subs.set(id, { event: args.event, handler: args.handler });
      return id;
    }
    if (cmd === 'plugin:event|unlisten') {
      state.subs.delete(args.eventId);
      return null;
    }
    if (!state.answers.has(cmd)) return null;
    const a = state.answers.get(cmd);
    return typeof a === 'function' ? a(args, options) : a;
  }

  const internals = {
    invoke(cmd, args = {}, options = {}) {
      state.calls.push({ cmd, args, options });
      return answerFor(cmd, args, options).catch((e) => {
        throw errorText(e);
      });
    },
    transformCallback(callback, once = false) {
      const id = state.nextCallback++;
      state.callbacks.set(id, { callback, once });
      return id;
    },
    unregisterCallback(id) {
      state.callbacks.delete(id);
    },
    runCallback(id, data) {
      const entry = state.callbacks.get(id);
      if (!entry) return;
      if (entry.once) state.callbacks.delete(id);
      entry.callback(data);
    },
    async listen(event, handler) {
      const id = internals.transformCallback(handler);
      const eventId = await internals.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: id });
      return async () => {
        internals.unregisterCallback(id);
        await internals.invoke('plugin:event|unlisten', { event, eventId });
      };
    },
  };

  const fake = {
    internals,
    global: {
      core: { invoke: internals.invoke, transformCallback: internals.transformCallback },
      event: { listen: internals.listen },
    },
    get calls() {
      return state.calls;
    },
    callsTo(cmd) {
      return state.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    answer(cmd, value) {
      state.answers.set(cmd, value);
    },
    fail(cmd, text) {
      state.answers.set(cmd, () => {
        throw String(text);
      });
    },
    emit(event, payload) {
      for (const [eventId, sub] of [...state.subs]) {
        if (sub.event === event) internals.runCallback(sub.handler, { event, id: eventId, payload });
      }
    },
    listeners(event) {
      return [...state.subs.values()].filter((s) => s.event === event && state.callbacks.has(s.handler)).length;
    },
    reset() {
      state.calls = [];
      state.answers.clear();
      state.callbacks.clear();
      state.subs.clear();
      state.nextCallback = 1;
      state.nextEvent = 1;
    },
    install() {
      // Files that run in the node environment have no window to install into.
      if (typeof window === 'undefined') return;
      globalThis.window.__BRIVEL_INTERNALS__ = internals;
      globalThis.window.__BRIVEL__ = fake.global;
    },
  };
  return fake;
}

export const fakeBridge = createFakeBridge();
globalThis.fakeBridge = fakeBridge;
fakeBridge.install();

beforeEach(() => {
  fakeBridge.reset();
  fakeBridge.install();
});
