// Extends the global script object with the shell facility's calls, when the object is present.
(function () {
  'use strict';
  const g = window.__SHELL_GLOBAL__;
  if (!g || g.shell) return;
  const call =
    (command) =>
    (args = {}) =>
      g.core.invoke('plugin:shell|' + command, args);
  g.shell = Object.freeze({ open: call('open') });
})();
