// Small lookups shared by the page modules. Every operation skips an element that
// the markup does not carry, so these helpers return quietly on a missing id.

export function byId(id) {
  return document.getElementById(id);
}

export function setText(id, text) {
  const el = byId(id);
  if (el) el.textContent = text;
}

export function showEl(id) {
  byId(id)?.classList.remove('hidden');
}

export function hideEl(id) {
  byId(id)?.classList.add('hidden');
}

// Buttons that carry an icon keep it: only the label's text node changes.
export function setButtonLabel(button, text) {
  if (!button) return;
  const labels = [...button.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE && n.data.trim() !== '');
  const span = button.querySelector('span');
  if (labels.length > 0) {
    labels[labels.length - 1].data = text;
  } else if (span) {
    span.textContent = text;
  } else {
    button.textContent = text;
  }
}

export function isNonEmptyText(value) {
  return typeof value === 'string' && value !== '';
}

export function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return err == null ? '' : String(err);
}
