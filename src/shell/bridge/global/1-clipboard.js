// Extends the global script object with the clipboard-manager facility's calls, when the object is present.
(function () {
  'use strict';
  const g = window.__SHELL_GLOBAL__;
  if (!g || g.clipboardManager) return;
  const call =
    (command) =>
    (args = {}) =>
      g.core.invoke('plugin:clipboard-manager|' + command, args);
  g.clipboardManager = Object.freeze({ readText: call('read_text'), writeText: call('write_text') });
})();
