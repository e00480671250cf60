// The toolbar's buttons and its three menus: shape, delay and More.
import { invokeSafe } from './bridge.js';
import { byId, setText, hideEl } from './dom.js';
import { expandPanel, togglePanel } from './panel.js';
import { newCapture, setDelay, stopCountdown } from './countdown.js';
import { signOut } from './session.js';

const MENUS = ['shape-menu', 'timer-menu', 'more-menu'];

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
    setDelay(Number.isNaN(seconds) ? 0 : seconds);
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
