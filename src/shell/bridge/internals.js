// The shell's page-side bridge, injected at document start before any page script.
// Calls go to the host through the application's script message handler as JSON text; the answer is
// JSON text too, {ok: true, value} or {ok: false, error}, parsed here so the page gets plain
// data with members in the host's order. The host calls back through runCallback.
(function () {
  'use strict';
  if (window.__SHELL_INTERNALS__) return;

  const key = __SHELL_INVOKE_KEY__;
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

  function invoke(cmd, args = {}, options = {}) {
    void options;
    return new Promise((resolve, reject) => {
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__SHELL_HANDLER__;
      if (!handler) {
        reject('the host bridge is not available');
        return;
      }
      const message = { cmd, key };
      const bytes = rawBytes(args);
      if (bytes) message.bytes = base64(bytes);
      else message.args = args;
      let sent;
      try {
        // A value JSON cannot carry (a cycle, a BigInt) is refused here, at once.
        sent = handler.postMessage(JSON.stringify(message));
      } catch (e) {
        reject(errorText(e));
        return;
      }
      // The host's answer arrives as the text of the post's rejection: the envelope
      // {ok: true, value} or {ok: false, error} as JSON. Any other rejection is WebKit's own; a
      // post that fulfils was let go by the host unanswered.
      Promise.resolve(sent).then(
        () => reject('the host gave no answer'),
        (e) => {
          const reply = envelope(e);
          if (!reply) reject(errorText(e));
          else if (reply.ok) resolve(reply.value);
          else reject(typeof reply.error === 'string' ? reply.error : errorText(reply.error));
        },
      );
    });
  }

  function envelope(e) {
    if (!e || typeof e.message !== 'string' || !e.message.startsWith('{"ok":')) return null;
    try {
      const reply = JSON.parse(e.message);
      return typeof reply.ok === 'boolean' ? reply : null;
    } catch {
      return null;
    }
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
