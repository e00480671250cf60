// The page's side of the host bridge. The shell injects __BRIVEL_INTERNALS__ before
// any page script runs; it is read on every call so a page never holds a stale copy.

function internals() {
  return window.__BRIVEL_INTERNALS__;
}

export function invoke(cmd, args = {}, options = {}) {
  return internals().invoke(cmd, args, options);
}

// A host call whose failure the page shows nothing for: a rejection answers null.
export async function invokeSafe(cmd, args = {}) {
  try {
    return await invoke(cmd, args);
  } catch {
    return null;
  }
}

export function transformCallback(callback, once = false) {
  return internals().transformCallback(callback, once);
}

// Resolves to a function that ends the subscription.
export async function listen(event, handler) {
  return internals().listen(event, handler);
}
