// The capture windows' coordinates: the layout parameter, snapping to device
// pixels, the output density, the owner of the toolbar and where the label
// and the toolbar go.
import { describe, expect, it } from 'vitest';
import {
  LayoutError,
  outputDensity,
  ownerScreen,
  parseScreens,
  parseSelection,
  screenAt,
  snapPoint,
  toolbarPlace,
  unionBounds,
} from './geometry';

const TWO = parseScreens('0,0,1920,1080,1920,1080_1920,0,1280,1024,2560,2048', 0);

describe('screens and selection texts', () => {
  it.each([
    ['0,0,1920,1080,1920,1080', 0, true],
    ['0,0,1920,1080,1920,1080_1920,0,1280,1024,2560,2048', 1, true],
    ['0,0,0,1080,1920,1080', 0, false],
    ['0,0,1920,1080,1920,1080', 1, false],
    ['0,0,1920,1080,1920', 0, false],
    ['0,0,1920,x,1920,1080', 0, false],
    ['0,0,1920,,1920,1080', 0, false],
    ['', 0, false],
  ])('%s at screen %i', (text, screen, ok) => {
    if (ok) expect(parseScreens(text, screen).length).toBeGreaterThan(0);
    else expect(() => parseScreens(text, screen)).toThrow(LayoutError);
  });

  it('derives each density and the bounds of all', () => {
    expect(TWO.map((s) => s.d)).toEqual([1, 2]);
    expect(unionBounds(TWO)).toEqual({ x: 0, y: 0, w: 3200, h: 1080 });
  });

  it.each([
    ['10,20,30,40', { x: 10, y: 20, w: 30, h: 40 }],
    ['-1,0,10,10', null],
    ['3000,0,300,10', null],
    ['0,0,0,10', null],
    ['0,0,10', null],
    ['a,0,10,10', null],
    [null, null],
  ])('selection %s', (text, want) => {
    expect(parseSelection(text, unionBounds(TWO))).toEqual(want);
  });
});

describe('snapping and density', () => {
  it('puts points on a device pixel of their screen, or the nearest screen', () => {
    expect(snapPoint(TWO, { x: 2000.3, y: 10.2 })).toEqual({ x: 2000.5, y: 10 });
    expect(snapPoint(TWO, { x: 100.4, y: 10.6 })).toEqual({ x: 100, y: 11 });
    expect(screenAt(TWO, { x: 2500, y: 1050 })).toBe(TWO[1]);
    expect(screenAt(TWO, { x: -50, y: 1200 })).toBe(TWO[0]);
  });

  it.each([
    [{ x: 10, y: 10, w: 100, h: 50 }, 1],
    [{ x: 1900, y: 10, w: 100, h: 50 }, 2],
    [{ x: 2000, y: 10, w: 100, h: 50 }, 2],
    // Below the right display, touching none: the highest of all.
    [{ x: 2000, y: 1050, w: 100, h: 20 }, 2],
  ])('outputDensity of %o is %d', (rect, want) => {
    expect(outputDensity(TWO, rect)).toBe(want);
  });
});

describe('owner and placement', () => {
  it.each([
    [{ x: 100, y: 100, w: 2000, h: 300 }, 1],
    [{ x: 100, y: 100, w: 300, h: 300 }, 0],
    // The corner on the right display's right edge counts as in.
    [{ x: 100, y: 100, w: 3100, h: 300 }, 1],
    // The corner below the right display: the larger share.
    [{ x: 1000, y: 900, w: 1100, h: 160 }, 0],
    [{ x: 1700, y: 900, w: 1400, h: 160 }, 1],
  ])('ownerScreen of %o is %i', (sel, want) => {
    expect(ownerScreen(TWO, sel)).toBe(want);
  });

  it('puts the toolbar under, else above, else inside the selection', () => {
    const bar = { w: 400, h: 40 };
    const win = { w: 1920, h: 1080 };
    expect(toolbarPlace({ x: 500, y: 100, w: 600, h: 300 }, bar, win)).toEqual({ x: 700, y: 408 });
    expect(toolbarPlace({ x: 500, y: 700, w: 600, h: 350 }, bar, win)).toEqual({ x: 700, y: 652 });
    expect(toolbarPlace({ x: 0, y: 20, w: 1920, h: 1060 }, bar, win)).toEqual({ x: 1512, y: 1032 });
    expect(toolbarPlace({ x: 0, y: 300, w: 100, h: 100 }, bar, win).x).toBe(8);
  });
});
