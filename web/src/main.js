import './style.css';
import { linkWebFonts } from './fonts.js';
import { wireSignIn, restoreSession } from './session.js';
import { wireToolbar, wirePanel, listenHostEvents } from './panel.js';
import { wireCropOverlay } from './crop.js';

// The crop overlay is wired before the host events are heard, so no capture can
// arrive at an unwired overlay. Neither the events nor the restore is awaited.
export function startPage() {
  wireSignIn();
  wireToolbar();
  wirePanel();
  wireCropOverlay();
  void listenHostEvents();
  void restoreSession();
}

linkWebFonts();
document.addEventListener('DOMContentLoaded', startPage);
