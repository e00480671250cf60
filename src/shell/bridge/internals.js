// The shell's page-side bridge, injected at document start before any page script.
// Calls go to the host as JSON text through the toolkit backend's transport; the answer is JSON
// text too, {ok: true, value} or {ok: false, error}, parsed here so the page gets plain data with
// members in the host's order. The host calls back through runCallback.
(function () {
  'use strict';
  if (window.__SHELL_INTERNALS__) return;

  const key = __SHELL_INVOKE_KEY__;
  // The backend's transport, asked afresh on every call: null when the page has no way to the
  // host, else a function that posts one message's text and gives a promise of the host's answer
  // text (undefined when the host let the message go unanswered), rejected on a failure of the
  // transport's own. It may throw at once for a message it cannot take. One that sets
  // `carriesTexts` also takes, after the text, long texts to carry beside it.
  const connect = __SHELL_TRANSPORT__;
  const callbacks = new Map();
  let nextCallback = 1;

  function base64(bytes) {
    let text = '';
    const chunk = 0x8000;
    for (let i = 0; i < bytes.length; i += chunk) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk));
    }
    return btoa(text);
  }

  function rawBytes(args) {
    if (args instanceof ArrayBuffer) return new Uint8Array(args);
    if (args instanceof Uint8Array) return args;
    return null;
  }

  // Texts this long go beside the message's JSON rather than in it: writing a few megabytes of
  // base64 as JSON here and reading it back in the host cost more than the trip itself. Only
  // texts that are whole UTF-16 reach the host unchanged that way.
  const largeText = 64 * 1024;
  function isLarge(value) {
    return typeof value === 'string' && value.length >= largeText && value.isWellFormed();
  }

  // The message's arguments with their long texts left null, the names of those, and the texts;
  // null when there are none (or the arguments are not a plain object that JSON writes as it is).
  function takeLarge(args) {
    if (args === null || typeof args !== 'object' || Array.isArray(args)) return null;
    const proto = Object.getPrototypeOf(args);
    if ((proto !== Object.prototype && proto !== null) || 'toJSON' in args) return null;
    // No prototype, so that an argument named __proto__ stays an argument.
    const rest = Object.create(null);
    const names = [];
    const texts = [];
    for (const [name, value] of Object.entries(args)) {
      if (isLarge(value)) {
        rest[name] = null;
        names.push(name);
        texts.push(value);
      } else {
        rest[name] = value;
      }
    }
    return names.length ? { rest, names, texts } : null;
  }

  // JSON.stringify writes a lone surrogate as an escape (\ud800) that the host's JSON readers
  // refuse; it becomes U+FFFD instead, as in WebKit's own conversion of such a text. In its text
  // every backslash starts an escape, and a surrogate's escape is always a lone one's.
  function readableJson(text) {
    if (!text.includes('\\ud')) return text;
    return text.replace(/\\\\|\\ud[89a-f][0-9a-f]{2}/g, (escape) => (escape === '\\\\' ? escape : '\\ufffd'));
  }

  function errorText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  function envelope(text) {
    try {
      const reply = JSON.parse(text);
      return typeof reply.ok === 'boolean' ? reply : null;
    } catch {
      return null;
    }
  }

  function invoke(cmd, args = {}, options = {}) {
    void options;
    return new Promise((resolve, reject) => {
      const post = connect();
      if (!post) {
        reject('the host bridge is not available');
        return;
      }
      const message = { cmd, key };
      const bytes = rawBytes(args);
      const large = !bytes && post.carriesTexts ? takeLarge(args) : null;
      if (bytes) message.bytes = base64(bytes);
      else if (large) {
        message.args = large.rest;
        message.large = large.names;
      } else message.args = args;
      let answer;
      try {
        // A value JSON cannot carry (a cycle, a BigInt) is refused here, at once.
        const text = readableJson(JSON.stringify(message));
        answer = large ? post(text, large.texts) : post(text);
      } catch (e) {
        reject(errorText(e));
        return;
      }
      Promise.resolve(answer).then(
        (text) => {
          if (text === undefined) {
            reject('the host gave no answer');
            return;
          }
          const reply = envelope(text);
          if (!reply) reject(errorText(text));
          else if (reply.ok) resolve(reply.value);
          else reject(typeof reply.error === 'string' ? reply.error : errorText(reply.error));
        },
        (e) => reject(errorText(e)),
      );
    });
  }

  function transformCallback(callback, once = false) {
    const id = nextCallback++;
    callbacks.set(id, { callback, once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // Resolves to a function that ends the subscription: the handler is dropped in the page first,
  // then the host is told which subscription to forget.
  async function listen(event, handler) {
    const id = transformCallback(handler);
    const eventId = await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: id });
    return async () => {
      unregisterCallback(id);
      await invoke('plugin:event|unlisten', { event, eventId });
    };
  }

  function runCallback(id, data) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    if (typeof entry.callback === 'function') entry.callback(data);
  }

  const internals = Object.freeze({ invoke, transformCallback, unregisterCallback, runCallback, listen });
  Object.defineProperty(window, '__SHELL_INTERNALS__', { value: internals, enumerable: false });
})();
