// The crop overlay: the whole screenshot over the full-screen window, a dragged
// region cropped on a canvas of the page, or the screenshot taken whole.
import { byId } from './dom.js';
import { invokeSafe } from './bridge.js';
import { collapsePanel } from './panel.js';
import { planCrop, selectionFromPoints, selectionUsable } from './cropMath.js';

// The panel's acceptCapture, handed in by the page's start-up: the panel closes this overlay
// when it takes a capture, so the two modules do not import each other.
let acceptCapture = async () => {};
let cropSource = null;
let dragStart = null;
let selectionRect = null;
let isDragging = false;

function resetSelection() {
  selectionRect = null;
  dragStart = null;
  isDragging = false;
}

export async function openCropOverlay(image) {
  cropSource = image;
  resetSelection();
  const overlay = byId('crop-overlay');
  const picture = byId('crop-image');
  const box = byId('crop-selection');
  const actions = byId('crop-actions');
  const confirm = byId('btn-crop-confirm');
  if (!overlay || !picture || !box || !actions || !confirm) return;
  picture.src = `data:image/png;base64,${image}`;
  box.classList.add('hidden');
  actions.classList.remove('hidden');
  confirm.disabled = true;
  // Shown only once the host has taken the window to full screen.
  await invokeSafe('enter_fullscreen');
  overlay.classList.remove('hidden');
}

export function closeCropOverlay() {
  byId('crop-overlay')?.classList.add('hidden');
  cropSource = null;
  resetSelection();
}

// Moves touch only the box and the confirm flag: no canvas work until a crop.
export function drawSelection() {
  const box = byId('crop-selection');
  if (!box || !selectionRect) return;
  const { x, y, w, h } = selectionRect;
  Object.assign(box.style, { left: `${x}px`, top: `${y}px`, width: `${w}px`, height: `${h}px` });
  box.classList.remove('hidden');
  const confirm = byId('btn-crop-confirm');
  if (confirm) confirm.disabled = !selectionUsable(selectionRect);
}

export function useFullScreenshot() {
  if (!cropSource) return undefined;
  return acceptCapture(cropSource);
}

export async function confirmCrop() {
  const picture = byId('crop-image');
  if (!picture || !cropSource) return;
  const plan = planCrop(
    selectionRect,
    { w: picture.naturalWidth, h: picture.naturalHeight },
    { w: picture.clientWidth, h: picture.clientHeight },
  );
  if (!plan) {
    await useFullScreenshot();
    return;
  }
  const canvas = document.createElement('canvas');
  canvas.width = plan.width;
  canvas.height = plan.height;
  const context = canvas.getContext('2d');
  if (!context) {
    await useFullScreenshot();
    return;
  }
  const { x, y, w, h } = plan.source;
  context.drawImage(picture, x, y, w, h, 0, 0, canvas.width, canvas.height);
  const url = canvas.toDataURL('image/png');
  const comma = url.indexOf(',');
  const encoded = comma < 0 ? '' : url.slice(comma + 1);
  // A canvas that could not be encoded must not replace the capture with nothing.
  if (!encoded) {
    await useFullScreenshot();
    return;
  }
  await acceptCapture(encoded);
}

async function cancelCrop() {
  closeCropOverlay();
  await invokeSafe('exit_fullscreen');
  await collapsePanel();
}

function insideActionBar(target) {
  return target instanceof Element && target.closest('.crop-actions') !== null;
}

export function wireCropOverlay(panel) {
  acceptCapture = panel.acceptCapture;
  const overlay = byId('crop-overlay');
  if (!overlay) return;
  overlay.addEventListener('mousedown', (event) => {
    if (insideActionBar(event.target)) return;
    isDragging = true;
    dragStart = { x: event.clientX, y: event.clientY };
    selectionRect = { x: event.clientX, y: event.clientY, w: 0, h: 0 };
    drawSelection();
  });
  overlay.addEventListener('mousemove', (event) => {
    if (!isDragging || !dragStart) return;
    selectionRect = selectionFromPoints(dragStart, { x: event.clientX, y: event.clientY });
    drawSelection();
  });
  // On the window: a release outside the overlay ends the drag as well.
  window.addEventListener('mouseup', () => {
    isDragging = false;
  });

  // The buttons' clicks stay here, away from the document's menu handling.
  const buttons = [
    ['btn-crop-cancel', cancelCrop],
    ['btn-crop-fullscreen', useFullScreenshot],
    ['btn-crop-confirm', confirmCrop],
  ];
  for (const [id, action] of buttons) {
    byId(id)?.addEventListener('click', (event) => {
      event.stopPropagation();
      void action();
    });
  }
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !overlay.classList.contains('hidden')) void cancelCrop();
  });
}
