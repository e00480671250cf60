// Extends the global script object with the fs facility's calls, when the object is present.
(function () {
  'use strict';
  const g = window.__SHELL_GLOBAL__;
  if (!g || g.fs) return;
  const call =
    (command) =>
    (args = {}) =>
      g.core.invoke('plugin:fs|' + command, args);
  g.fs = Object.freeze({
    exists: call('exists'),
    readDir: call('read_dir'),
    readFile: call('read_file'),
    readTextFile: call('read_text_file'),
    mkdir: call('mkdir'),
  });
})();
