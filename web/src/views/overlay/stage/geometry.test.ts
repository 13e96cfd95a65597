// The compositor's arithmetic: the backing store, the fit of the picture and
// the bottom trim measured from a 64 × 96 read-back.
import { describe, expect, it } from 'vitest';
import { backingSize, bottomOffset, bottomTrim, drawingSize, fitScale, TRIM_HEIGHT, TRIM_WIDTH } from './geometry';

describe('backingSize', () => {
  const cases: [number, number, number, [number, number]][] = [
    [300, 450, 2, [450, 675]],
    [800, 1200, 1.5, [720, 1080]],
    [300, 450, 1, [300, 450]],
    [300, 450, 0, [300, 450]],
    [0, 0, 1, [1, 1]],
    [2000, 500, 1, [1080, 270]],
  ];
  for (const [w, h, ratio, want] of cases) {
    it(`${w} × ${h} at ${ratio}`, () => expect(backingSize(w, h, ratio)).toEqual(want));
  }
});

describe('drawingSize', () => {
  // The box on screen, the picture (half the frame), the backing drawn into.
  const cases: [string, [number, number], number, number, [number, number]][] = [
    ['a clip smaller than her box is drawn at its own size', [300, 450], 160, 240, [160, 240]],
    ['a clip larger than her box is drawn at the box', [300, 450], 540, 960, [300, 450]],
    ['a clip as large as her box', [300, 450], 300, 450, [300, 450]],
    ['a narrow small clip keeps the box shape, its height drawn one to one', [300, 450], 100, 240, [160, 240]],
    ['a wide small clip, its width drawn one to one', [300, 450], 200, 100, [200, 300]],
    ['a larger box at a higher pixel ratio', [450, 675], 160, 240, [160, 240]],
    ['no picture size yet', [300, 450], 0, 0, [300, 450]],
  ];
  for (const [name, display, width, height, want] of cases) {
    it(name, () => expect(drawingSize(display, width, height)).toEqual(want));
  }
});

describe('fitScale and bottomOffset', () => {
  it('fits a 1,080 × 960 clip into 300 × 450 by its height', () => {
    expect(fitScale(1080, 960, 300, 450)).toEqual([0.84375, 1]);
  });
  it('fits a wide picture by its width', () => {
    expect(fitScale(1200, 300, 300, 450)).toEqual([1, 1 / 3]);
  });
  it('stands the picture on the bottom edge, its trim below it', () => {
    expect(bottomOffset(1, 0)).toBe(-0);
    expect(bottomOffset(0.5, 0)).toBe(-0.5);
    expect(bottomOffset(1, 0.1)).toBeCloseTo(-0.2);
  });
});

// A read-back (rows bottom first) with `count` opaque pixels in `row`.
function readBack(row: number, count: number): Uint8Array {
  const pixels = new Uint8Array(TRIM_WIDTH * TRIM_HEIGHT * 4);
  for (let x = 0; x < count; x += 1) pixels[(row * TRIM_WIDTH + x) * 4 + 3] = 255;
  return pixels;
}

describe('bottomTrim', () => {
  const cases: [string, Uint8Array, number | null][] = [
    ['29 opaque pixels tell nothing yet', readBack(10, 29), null],
    ['30 opaque pixels in row 10', readBack(10, 30), 9 / 96],
    ['the lowest row 60 is capped at 0.45', readBack(60, 40), 0.45],
    ['feet on the bottom row: no trim', readBack(0, 40), 0],
    ['alpha 32 is not opaque', readBack(5, 40).map((v) => (v === 255 ? 32 : v)), null],
  ];
  for (const [name, pixels, want] of cases) it(name, () => expect(bottomTrim(pixels)).toBe(want));
});
