// The main screen: toolbar, menus, countdown, host events, the capture waiting in the
// panel, tags and note, saving, the status line and the recent captures.
import { base_url } from 'brivel:settings';
import { invokeSafe, listen } from './bridge.js';
import { byId, setText, showEl, hideEl, setButtonLabel, isNonEmptyText } from './dom.js';
import { signOut } from './session.js';
import { openCropOverlay, closeCropOverlay } from './crop.js';
import { cutNote, noteCounterText } from './noteText.js';

export const COLLAPSED_HEIGHT = 56;
export const EXPANDED_HEIGHT = 520;
const STATUS_SHOWN_MS = 1800;
const SHORTEST_IMAGE = 100;
const MENUS = ['shape-menu', 'timer-menu', 'more-menu'];
const NO_CAPTURE_TEXT = 'No screenshot ready. Click New to capture first.';

let panelExpanded = false;
let delaySeconds = 0;
let pendingImage = null;
let pendingFilename = '';
// Insertion order is the order sent; a re-chosen tag goes to the end.
const selectedTags = new Set();
let countdownTicks = null;

// Each always asks the host again, whatever the current state.
export async function expandPanel() {
  showEl('expand-panel');
  panelExpanded = true;
  await invokeSafe('resize_window', { height: EXPANDED_HEIGHT });
}

export async function collapsePanel() {
  hideEl('expand-panel');
  panelExpanded = false;
  await invokeSafe('resize_window', { height: COLLAPSED_HEIGHT });
}

function togglePanel() {
  return panelExpanded ? collapsePanel() : expandPanel();
}

export function showStatus(text, kind) {
  const status = byId('panel-status');
  if (!status) return;
  status.textContent = text;
  status.className = `panel-status ${kind}`;
}

export function hideStatus() {
  hideEl('panel-status');
}

function hideMenus() {
  for (const id of MENUS) hideEl(id);
}

function wireMenuButton(buttonId, menuId) {
  byId(buttonId)?.addEventListener('click', (event) => {
    event.stopPropagation();
    byId(menuId)?.classList.toggle('hidden');
    for (const other of MENUS) if (other !== menuId) hideEl(other);
  });
}

function menuEntries(menuId) {
  const menu = byId(menuId);
  return menu ? [...menu.querySelectorAll('.slim-dropdown-item')] : [];
}

function markActive(entries, chosen) {
  for (const entry of entries) entry.classList.toggle('item-active', entry === chosen);
}

function wireChoiceMenu(menuId, onChoose) {
  const entries = menuEntries(menuId);
  for (const entry of entries) {
    entry.addEventListener('click', () => {
      onChoose(entry);
      markActive(entries, entry);
      hideEl(menuId);
    });
  }
}

function stopCountdown() {
  if (countdownTicks === null) return false;
  clearInterval(countdownTicks);
  countdownTicks = null;
  return true;
}

export function startCountdown() {
  let secondsLeft = delaySeconds;
  const overlay = byId('timer-overlay');
  const count = byId('timer-count');
  if (!overlay || !count) return;
  stopCountdown();
  overlay.classList.remove('hidden');
  count.textContent = String(secondsLeft);
  countdownTicks = setInterval(() => {
    secondsLeft -= 1;
    count.textContent = String(secondsLeft);
    if (secondsLeft <= 0) {
      stopCountdown();
      overlay.classList.add('hidden');
      void invokeSafe('trigger_snip');
    }
  }, 1000);
}

function newCapture() {
  if (delaySeconds > 0) startCountdown();
  else void invokeSafe('trigger_snip');
}

export function wireToolbar() {
  byId('btn-toggle-panel')?.addEventListener('click', () => {
    void togglePanel();
  });
  byId('btn-expand')?.addEventListener('click', () => {
    void togglePanel();
  });
  byId('btn-new-capture')?.addEventListener('click', newCapture);
  byId('btn-smart-actions')?.addEventListener('click', () => {
    void expandPanel();
  });
  // Both only hide the window; the tray or the shortcut brings it back.
  byId('btn-minimize')?.addEventListener('click', () => {
    void invokeSafe('toggle_window');
  });
  byId('btn-close-window')?.addEventListener('click', () => {
    void invokeSafe('toggle_window');
  });

  wireMenuButton('btn-shape-dropdown', 'shape-menu');
  wireMenuButton('btn-timer-dropdown', 'timer-menu');
  wireMenuButton('btn-more', 'more-menu');
  document.addEventListener('click', hideMenus);

  // The shape is shown only: every capture takes the whole first display.
  wireChoiceMenu('shape-menu', (entry) => {
    setText('shape-label', entry.textContent.trim() || 'Rectangle');
  });
  wireChoiceMenu('timer-menu', (entry) => {
    const seconds = Number.parseInt(entry.getAttribute('data-delay') ?? '', 10);
    delaySeconds = Number.isNaN(seconds) ? 0 : seconds;
    setText('timer-label', entry.textContent.trim() || 'No delay');
  });

  for (const id of ['more-dashboard', 'more-library']) {
    byId(id)?.addEventListener('click', async () => {
      await invokeSafe('open_dashboard');
      hideEl('more-menu');
    });
  }
  byId('more-signout')?.addEventListener('click', () => {
    void signOut();
  });

  byId('btn-cancel-timer')?.addEventListener('click', () => {
    if (stopCountdown()) hideEl('timer-overlay');
  });
}

function toggleTag(button) {
  const tag = button.getAttribute('data-tag') ?? '';
  if (selectedTags.has(tag)) {
    selectedTags.delete(tag);
    button.classList.remove('selected');
  } else {
    selectedTags.add(tag);
    button.classList.add('selected');
  }
}

function onNoteInput() {
  const note = byId('panel-note');
  if (!note) return;
  const cut = cutNote(note.value);
  if (cut !== note.value) note.value = cut;
  setText('panel-word-count', noteCounterText(note.value.length));
}

function copyCapture() {
  if (!pendingImage) {
    showStatus(NO_CAPTURE_TEXT, 'error');
    return;
  }
  showStatus('Image ready. Use Save to library to store it.', 'success');
  setTimeout(hideStatus, STATUS_SHOWN_MS);
}

export function wirePanel() {
  for (const button of document.querySelectorAll('.tag-pill')) {
    button.addEventListener('click', () => toggleTag(button));
  }
  byId('panel-note')?.addEventListener('input', onNoteInput);
  byId('btn-close-panel')?.addEventListener('click', () => {
    void collapsePanel();
  });
  byId('btn-save-capture')?.addEventListener('click', () => {
    void saveCapture();
  });
  byId('btn-copy-capture')?.addEventListener('click', copyCapture);
  byId('panel-view-all')?.addEventListener('click', () => {
    void invokeSafe('open_dashboard');
  });
}

async function onSnipComplete(payload) {
  if (typeof payload === 'string' && payload.length > SHORTEST_IMAGE) {
    await openCropOverlay(payload);
    return;
  }
  showEl('last-capture-wrap');
  setText('last-capture-title', 'No image detected');
  setText('last-capture-sub', 'Try clicking New again');
  await expandPanel();
}

async function onSnipError(payload) {
  showStatus(isNonEmptyText(payload) ? payload : 'Capture failed. Try again.', 'error');
  await expandPanel();
}

async function onHotkeyCapture() {
  if (!panelExpanded) await expandPanel();
}

// One subscription after another; the first failure ends the chain silently.
export async function listenHostEvents() {
  try {
    await listen('snip-complete', (event) => {
      void onSnipComplete(event?.payload);
    });
    await listen('snip-error', (event) => {
      void onSnipError(event?.payload);
    });
    await listen('hotkey-capture', () => {
      void onHotkeyCapture();
    });
  } catch {
    // The page works on without host events.
  }
}

export async function acceptCapture(image) {
  pendingImage = image;
  pendingFilename = `capture-${Date.now()}.png`;
  closeCropOverlay();
  await invokeSafe('exit_fullscreen');
  const thumb = byId('last-capture-thumb');
  if (thumb) {
    const img = document.createElement('img');
    img.src = `data:image/png;base64,${image}`;
    Object.assign(img.style, { width: '100%', height: '100%', objectFit: 'cover', borderRadius: '4px' });
    thumb.replaceChildren(img);
  }
  showEl('last-capture-wrap');
  setText('last-capture-title', 'Screenshot ready');
  setText('last-capture-sub', 'Tag it and save to your library');
  await expandPanel();
}

function clearSavedCapture() {
  pendingImage = null;
  selectedTags.clear();
  for (const button of document.querySelectorAll('.tag-pill')) button.classList.remove('selected');
  const note = byId('panel-note');
  if (note) note.value = '';
  setText('panel-word-count', noteCounterText(0));
}

export async function saveCapture() {
  const note = byId('panel-note')?.value ?? '';
  if (!pendingImage) {
    showStatus(NO_CAPTURE_TEXT, 'error');
    return;
  }
  const button = byId('btn-save-capture');
  if (button) {
    button.disabled = true;
    setButtonLabel(button, 'Saving...');
  }
  showEl('upload-overlay');
  const result = await invokeSafe('upload_capture', {
    imageBase64: pendingImage,
    filename: pendingFilename,
    tags: [...selectedTags],
    note,
    intent: '',
  });
  hideEl('upload-overlay');
  if (result && result.success === true) {
    showStatus('Saved to your library.', 'success');
    clearSavedCapture();
    void loadHistory();
    setTimeout(() => {
      hideStatus();
      void collapsePanel();
    }, STATUS_SHOWN_MS);
  } else {
    // The capture, tags and note stay for another try.
    showStatus(isNonEmptyText(result?.error) ? result.error : 'Save failed. Sign out and sign back in.', 'error');
  }
  if (button) {
    button.disabled = false;
    setButtonLabel(button, 'Save to library');
  }
}

export function thumbUrl(value, baseUrl = base_url) {
  if (value == null || value === '') return '';
  if (value.startsWith('https://')) return value;
  return `${baseUrl}/storage/v1/object/public/screenshots/${value}`;
}

// Built from elements and attributes only: a row's texts are never read as markup.
function historyItem(row) {
  if (row === null || typeof row !== 'object' || Array.isArray(row)) return null;
  const url = row.image_url;
  if (url != null && typeof url !== 'string') return null;
  const item = document.createElement('div');
  item.className = 'history-thumb';
  item.setAttribute('title', row.filename == null || row.filename === '' ? 'capture' : String(row.filename));
  const img = document.createElement('img');
  img.setAttribute('src', thumbUrl(url));
  img.addEventListener('error', () => {
    img.style.display = 'none';
  });
  item.append(img);
  return item;
}

export async function loadHistory() {
  const rows = await invokeSafe('get_recent_captures', { limit: 5 });
  const strip = byId('panel-history');
  if (!strip) return;
  if (rows == null || (Array.isArray(rows) && rows.length === 0)) {
    const empty = document.createElement('div');
    empty.className = 'panel-history-empty';
    empty.textContent = 'No captures yet';
    strip.replaceChildren(empty);
    return;
  }
  if (!Array.isArray(rows)) return;
  const items = rows.map(historyItem);
  if (items.includes(null)) return;
  strip.replaceChildren(...items);
}
