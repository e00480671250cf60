// The capture waiting in the panel: its thumbnail, the tags and note chosen for it, Save and Copy.
import { invokeSafe } from './bridge.js';
import { byId, setText, showEl, hideEl, setButtonLabel, isNonEmptyText } from './dom.js';
import { expandPanel, collapsePanel, showStatus, hideStatus } from './panel.js';
import { closeCropOverlay } from './crop.js';
import { loadHistory } from './history.js';
import { cutNote, noteCounterText } from './noteText.js';

const STATUS_SHOWN_MS = 1800;
const NO_CAPTURE_TEXT = 'No screenshot ready. Click New to capture first.';

let pendingImage = null;
let pendingFilename = '';
// Insertion order is the order sent; a re-chosen tag goes to the end.
const selectedTags = new Set();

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

export function wireCapture() {
  for (const button of document.querySelectorAll('.tag-pill')) {
    button.addEventListener('click', () => toggleTag(button));
  }
  byId('panel-note')?.addEventListener('input', onNoteInput);
  byId('btn-save-capture')?.addEventListener('click', () => {
    void saveCapture();
  });
  byId('btn-copy-capture')?.addEventListener('click', copyCapture);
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
