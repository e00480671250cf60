import './style.css';
import { linkWebFonts } from './fonts.js';
import { wireSignIn, restoreSession } from './session.js';
import { wirePanel } from './panel.js';
import { wireToolbar } from './toolbar.js';
import { wireCapture, acceptCapture } from './capture.js';
import { wireCropOverlay } from './crop.js';
import { listenHostEvents } from './hostEvents.js';

// The crop overlay is wired before the host events are heard, so no capture can
// arrive at an unwired overlay. Neither the events nor the restore is awaited.
export function startPage() {
  wireSignIn();
  wireToolbar();
  wirePanel();
  wireCapture();
  wireCropOverlay({ acceptCapture });
  void listenHostEvents();
  void restoreSession();
}

linkWebFonts();
document.addEventListener('DOMContentLoaded', startPage);
