// Extends the global script object with the notification facility's calls, when the object is present.
(function () {
  'use strict';
  const g = window.__SHELL_GLOBAL__;
  if (!g || g.notification) return;
  const call =
    (command) =>
    (args = {}) =>
      g.core.invoke('plugin:notification|' + command, args);
  g.notification = Object.freeze({
    notify: call('notify'),
    isPermissionGranted: call('is_permission_granted'),
    requestPermission: call('request_permission'),
  });
})();
