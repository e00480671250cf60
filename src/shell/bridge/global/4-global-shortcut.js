// Extends the global script object with the global-shortcut facility's calls, when the object is present.
(function () {
  'use strict';
  const g = window.__SHELL_GLOBAL__;
  if (!g || g.globalShortcut) return;
  const call =
    (command) =>
    (args = {}) =>
      g.core.invoke('plugin:global-shortcut|' + command, args);
  g.globalShortcut = Object.freeze({
    register: call('register'),
    unregister: call('unregister'),
    isRegistered: call('is_registered'),
  });
})();
