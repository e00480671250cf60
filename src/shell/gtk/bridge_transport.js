// WebKit's transport for the page bridge: the application's script message handler with reply.
// The host answers on the reply's error channel, so its answer is the message of the post's
// rejection, an envelope starting {"ok":. Any other rejection is WebKit's own; a post that
// fulfils was let go by the host unanswered. Long texts go with the message's text in one array.
(function connect() {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__SHELL_HANDLER__;
  if (!handler) return null;
  const post = (text, texts) =>
    Promise.resolve(handler.postMessage(texts ? [text, ...texts] : text)).then(
      () => undefined,
      (e) => {
        if (e && typeof e.message === 'string' && e.message.startsWith('{"ok":')) return e.message;
        throw e;
      },
    );
  post.carriesTexts = true;
  return post;
});
