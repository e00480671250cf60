// The panel below the toolbar, open or closed, and its status line.
import { invokeSafe } from './bridge.js';
import { byId, hideEl, showEl } from './dom.js';

export const COLLAPSED_HEIGHT = 56;
export const EXPANDED_HEIGHT = 520;

let panelExpanded = false;

export function isPanelExpanded() {
  return panelExpanded;
}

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

export function togglePanel() {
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

// The panel's own buttons: the header's chevron and the strip's View all.
export function wirePanel() {
  byId('btn-close-panel')?.addEventListener('click', () => {
    void collapsePanel();
  });
  byId('panel-view-all')?.addEventListener('click', () => {
    void invokeSafe('open_dashboard');
  });
}
