// Extends the global script object with calls of the enabled facilities, when the object is present:
// one object a facility, named and keyed in camel case, each call invoking "plugin:<facility>|<command>".
(function () {
  'use strict';
  const g = window.__SHELL_GLOBAL__;
  if (!g) return;
  const calls = {
    'clipboard-manager': ['read_text', 'write_text'],
    dialog: ['message', 'open', 'save'],
    fs: ['exists', 'read_dir', 'read_file', 'read_text_file', 'mkdir'],
    'global-shortcut': ['register', 'unregister', 'is_registered'],
    http: ['fetch'],
    notification: ['notify', 'is_permission_granted', 'request_permission'],
    shell: ['open'],
  };
  const camel = (name) => name.replace(/[-_]([a-z])/g, (_, c) => c.toUpperCase());
  for (const [facility, commands] of Object.entries(calls)) {
    const name = camel(facility);
    if (g[name]) continue;
    const call =
      (command) =>
      (args = {}) =>
        g.core.invoke('plugin:' + facility + '|' + command, args);
    g[name] = Object.freeze(Object.fromEntries(commands.map((command) => [camel(command), call(command)])));
  }
})();
