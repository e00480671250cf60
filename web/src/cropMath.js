// Pure geometry of the crop overlay: no DOM, so it is tested directly.

export const MIN_SELECTION = 5;

// The rectangle spanned by the press point and the pointer, whichever way it was dragged.
export function selectionFromPoints(start, point) {
  return {
    x: Math.min(start.x, point.x),
    y: Math.min(start.y, point.y),
    w: Math.abs(point.x - start.x),
    h: Math.abs(point.y - start.y),
  };
}

export function selectionUsable(rect) {
  return !!rect && rect.w >= MIN_SELECTION && rect.h >= MIN_SELECTION;
}

// Where an nw x nh picture lies inside a cw x ch element with object-fit: contain.
export function containFit(nw, nh, cw, ch) {
  const s = Math.min(cw / nw, ch / nh);
  return { s, ox: (cw - nw * s) / 2, oy: (ch - nh * s) / 2 };
}

export function mapToPicture(sel, fit) {
  return {
    x: (sel.x - fit.ox) / fit.s,
    y: (sel.y - fit.oy) / fit.s,
    w: sel.w / fit.s,
    h: sel.h / fit.s,
  };
}

// The origin moves into the picture without shrinking the size; the size is then
// cut to what lies right of and below that origin, and never drops under 1.
export function clampToPicture(rect, nw, nh) {
  const x = Math.max(0, Math.min(rect.x, nw));
  const y = Math.max(0, Math.min(rect.y, nh));
  return {
    x,
    y,
    w: Math.max(1, Math.min(rect.w, nw - x)),
    h: Math.max(1, Math.min(rect.h, nh - y)),
  };
}

export function roundHalfUp(value) {
  return Math.floor(value + 0.5);
}

// The source rectangle in picture pixels and the canvas size, or null when the
// whole screenshot is to be used instead (no usable selection, nothing decoded yet,
// or an element with no size).
export function planCrop(sel, natural, displayed) {
  if (!selectionUsable(sel)) return null;
  const { w: nw, h: nh } = natural;
  const { w: cw, h: ch } = displayed;
  if (!nw || !nh || !cw || !ch) return null;
  const source = clampToPicture(mapToPicture(sel, containFit(nw, nh, cw, ch)), nw, nh);
  return { source, width: roundHalfUp(source.w), height: roundHalfUp(source.h) };
}
