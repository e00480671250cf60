// Extends the global script object with the http facility's calls, when the object is present.
(function () {
  'use strict';
  const g = window.__SHELL_GLOBAL__;
  if (!g || g.http) return;
  const call =
    (command) =>
    (args = {}) =>
      g.core.invoke('plugin:http|' + command, args);
  g.http = Object.freeze({ fetch: call('fetch') });
})();
