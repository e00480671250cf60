import { describe, it, expect } from 'vitest';
import {
  containFit,
  mapToPicture,
  clampToPicture,
  roundHalfUp,
  planCrop,
  selectionFromPoints,
  selectionUsable,
} from '../../web/src/cropMath.js';

// An 800 x 600 picture shown in a 400 x 400 element: s 0.5, 400 x 300 at (0, 50).
const natural = { w: 800, h: 600 };
const displayed = { w: 400, h: 400 };

describe('contain fit', () => {
  it('scales to fit and centres the picture', () => {
    expect(containFit(800, 600, 400, 400)).toEqual({ s: 0.5, ox: 0, oy: 50 });
    expect(containFit(600, 800, 400, 400)).toEqual({ s: 0.5, ox: 50, oy: 0 });
  });
});

describe('planCrop', () => {
  it.each([
    ['inside the picture', { x: 100, y: 70, w: 60, h: 40 }, { x: 200, y: 40, w: 120, h: 80 }, [120, 80]],
    [
      'partly above it: origin moved in, height kept',
      { x: 10, y: 20, w: 50, h: 50 },
      { x: 20, y: 0, w: 100, h: 100 },
      [100, 100],
    ],
    [
      'wholly below it: one row at the bottom edge',
      { x: 10, y: 360, w: 20, h: 20 },
      { x: 20, y: 600, w: 40, h: 1 },
      [40, 1],
    ],
  ])('%s', (_, sel, source, [width, height]) => {
    expect(planCrop(sel, natural, displayed)).toEqual({ source, width, height });
  });

  it.each([
    ['no selection', null, natural, displayed],
    ['a zero-sized press', { x: 50, y: 50, w: 0, h: 0 }, natural, displayed],
    ['4 x 200', { x: 50, y: 50, w: 4, h: 200 }, natural, displayed],
    ['picture not decoded', { x: 50, y: 50, w: 50, h: 50 }, { w: 0, h: 0 }, displayed],
    ['element with no size', { x: 50, y: 50, w: 50, h: 50 }, natural, { w: 0, h: 400 }],
  ])('falls back to the whole screenshot: %s', (_, sel, nat, disp) => {
    expect(planCrop(sel, nat, disp)).toBeNull();
  });

  it('rounds the canvas size halves up', () => {
    // s 1: the mapped size is the selection's own.
    const plan = planCrop({ x: 0, y: 0, w: 10.5, h: 10.4 }, { w: 100, h: 100 }, { w: 100, h: 100 });
    expect([plan.width, plan.height]).toEqual([11, 10]);
    expect(plan.source).toEqual({ x: 0, y: 0, w: 10.5, h: 10.4 });
  });
});

describe('pieces of the mapping', () => {
  it('maps client coordinates into picture pixels', () => {
    expect(mapToPicture({ x: 10, y: 20, w: 50, h: 50 }, { s: 0.5, ox: 0, oy: 50 })).toEqual({
      x: 20,
      y: -60,
      w: 100,
      h: 100,
    });
  });

  it.each([
    [
      { x: -30, y: 5, w: 100, h: 10 },
      { x: 0, y: 5, w: 100, h: 10 },
    ],
    [
      { x: 90, y: 90, w: 50, h: 50 },
      { x: 90, y: 90, w: 10, h: 10 },
    ],
    [
      { x: 150, y: 20, w: 5, h: 5 },
      { x: 100, y: 20, w: 1, h: 5 },
    ],
  ])('clamps %o into a 100 x 100 picture', (rect, want) => {
    expect(clampToPicture(rect, 100, 100)).toEqual(want);
  });

  it.each([
    [10.5, 11],
    [10.4, 10],
    [1, 1],
    [0.5, 1],
  ])('roundHalfUp(%d) is %d', (v, want) => {
    expect(roundHalfUp(v)).toBe(want);
  });
});

describe('selection', () => {
  it('is the same whichever way it is dragged', () => {
    const downRight = selectionFromPoints({ x: 10, y: 20 }, { x: 60, y: 90 });
    const upLeft = selectionFromPoints({ x: 60, y: 90 }, { x: 10, y: 20 });
    expect(upLeft).toEqual(downRight);
    expect(downRight).toEqual({ x: 10, y: 20, w: 50, h: 70 });
  });

  it.each([
    [{ w: 4, h: 200 }, false],
    [{ w: 200, h: 4 }, false],
    [{ w: 5, h: 5 }, true],
    [{ w: 0, h: 0 }, false],
    [null, false],
  ])('%o usable: %s', (rect, want) => {
    expect(selectionUsable(rect)).toBe(want);
  });
});
