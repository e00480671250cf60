// WebKit's transport for the page bridge: the application's script message handler with reply.
// The host answers on the reply's error channel, so its answer is the message of the post's
// rejection, an envelope starting {"ok":. Any other rejection is WebKit's own; a post that
// fulfils was let go by the host unanswered.
(function connect() {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__SHELL_HANDLER__;
  if (!handler) return null;
  return (text) =>
    Promise.resolve(handler.postMessage(text)).then(
      () => undefined,
      (e) => {
        if (e && typeof e.message === 'string' && e.message.startsWith('{"ok":')) return e.message;
        throw e;
      },
    );
});
