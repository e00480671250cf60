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
  // transport's own. It may throw at once for a message it cannot take.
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
      if (bytes) message.bytes = base64(bytes);
      else message.args = args;
      let answer;
      try {
        // A value JSON cannot carry (a cycle, a BigInt) is refused here, at once.
        answer = post(JSON.stringify(message));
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

  function runCallback(id, data) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    if (typeof entry.callback === 'function') entry.callback(data);
  }

  const internals = Object.freeze({ invoke, transformCallback, unregisterCallback, runCallback });
  Object.defineProperty(window, '__SHELL_INTERNALS__', { value: internals, enumerable: false });
})();
