// Extends the global script object with the dialog facility's calls, when the object is present.
(function () {
  'use strict';
  const g = window.__SHELL_GLOBAL__;
  if (!g || g.dialog) return;
  const call =
    (command) =>
    (args = {}) =>
      g.core.invoke('plugin:dialog|' + command, args);
  g.dialog = Object.freeze({ message: call('message'), open: call('open'), save: call('save') });
})();
