// The shell's global script object: present in every page when the configuration turns it on.
(function () {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;
  if (!internals || window.__SHELL_GLOBAL__) return;
  const { invoke, transformCallback, listen } = internals;

  const emit = (event, payload) => invoke('plugin:event|emit', { event, payload });
  Object.defineProperty(window, '__SHELL_GLOBAL__', {
    value: { core: Object.freeze({ invoke, transformCallback }), event: Object.freeze({ listen, emit }) },
    enumerable: false,
  });
})();
