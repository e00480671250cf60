// What the host tells the page unasked: a capture taken, a capture failed, the shortcut pressed.
import { listen } from './bridge.js';
import { setText, showEl, isNonEmptyText } from './dom.js';
import { expandPanel, isPanelExpanded, showStatus } from './panel.js';
import { openCropOverlay } from './crop.js';

const SHORTEST_IMAGE = 100;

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
  if (!isPanelExpanded()) await expandPanel();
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
