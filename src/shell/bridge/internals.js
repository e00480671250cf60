// Placeholder until the shell's page script lands; the key is substituted at start.
window.__BRIVEL_INTERNALS__ = { key: __BRIVEL_INVOKE_KEY__ };
