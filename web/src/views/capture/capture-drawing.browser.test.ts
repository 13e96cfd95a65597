// The capture drawing in headless Chromium: every shape kind drawn on a
// canvas, and the output picture composed from displays of densities 1 and
// 2 with a mosaic at the selection's edge, checked pixel by pixel.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openPage, release, harnessForFile } from '../../testing/harness';

const harness = harnessForFile();

async function drawingPage(): Promise<Page> {
  const page = await openPage(harness(), '', { page: 'src/views/capture/test-page.html' });
  await page.waitForFunction(() => (window as any).__c);
  return page;
}

type Rgba = [number, number, number, number];
const at = (pixels: number[], width: number, x: number, y: number): Rgba =>
  pixels.slice((y * width + x) * 4, (y * width + x) * 4 + 4) as Rgba;

describe('drawShape', () => {
  it('draws every kind where its record says', async () => {
    const page = await drawingPage();
    const drawn = await page.evaluate(() => {
      const c = (window as any).__c;
      const red = '#ff0000';
      // A picture of 8-unit stripes, black and white, for the pixelating kinds.
      const stripes = c.picture(64, 32, (x: number) => (Math.floor(x / 4) % 2 ? '#ffffff' : '#000000'));
      return {
        rect: c.drawOn(64, 32, { kind: 'rect', box: { x: 8, y: 8, w: 40, h: 16 }, color: red, width: 2 }),
        ellipse: c.drawOn(64, 32, { kind: 'ellipse', box: { x: 8, y: 8, w: 40, h: 16 }, color: red, width: 2 }),
        arrow: c.drawOn(64, 32, { kind: 'arrow', from: { x: 4, y: 16 }, to: { x: 60, y: 16 }, color: red, width: 2 }),
        shortArrow: c.drawOn(64, 32, { kind: 'arrow', from: { x: 4, y: 16 }, to: { x: 4.5, y: 16 }, color: red, width: 2 }),
        dot: c.drawOn(64, 32, { kind: 'pen', points: [{ x: 20, y: 16 }], color: red, width: 6 }),
        highlighter: c.drawOn(64, 32, { kind: 'highlighter', points: [{ x: 4, y: 16 }, { x: 60, y: 16 }], color: red, width: 10 }),
        text: c.drawOn(64, 32, { kind: 'text', at: { x: 2, y: 2 }, text: 'M\nM', color: red, size: 12 }),
        mosaic: c.drawOn(64, 32, { kind: 'mosaic-rect', box: { x: 8, y: 8, w: 3, h: 3 }, cell: 8 }, stripes),
        blur: c.drawOn(64, 32, { kind: 'blur', box: { x: 0, y: 0, w: 64, h: 32 }, cell: 8 }, stripes),
        brush: c.drawOn(64, 32, { kind: 'mosaic-brush', points: [{ x: 16, y: 16 }], width: 8, cell: 8 }, stripes),
      };
    });
    const W = 64;
    const red: Rgba = [255, 0, 0, 255];
    const white: Rgba = [255, 255, 255, 255];
    // Outlines, not fills.
    expect(at(drawn.rect, W, 8, 16)).toEqual(red);
    expect(at(drawn.rect, W, 28, 16)).toEqual(white);
    expect(at(drawn.ellipse, W, 8, 16)[1]).toBeLessThan(128);
    expect(at(drawn.ellipse, W, 28, 8)[1]).toBeLessThan(128);
    expect(at(drawn.ellipse, W, 9, 9)).toEqual(white);
    // A shaft and a filled head wider than it.
    expect(at(drawn.arrow, W, 20, 16)).toEqual(red);
    expect(at(drawn.arrow, W, 20, 19)).toEqual(white);
    expect(at(drawn.arrow, W, 52, 18)).toEqual(red);
    expect(drawn.shortArrow).toEqual(Array.from({ length: 64 * 32 }, () => white).flat());
    // A click with the pen leaves a round dot.
    expect(at(drawn.dot, W, 20, 16)).toEqual(red);
    expect(at(drawn.dot, W, 20, 17)).toEqual(red);
    expect(at(drawn.dot, W, 16, 12)).toEqual(white);
    // Translucent, with flat ends.
    const glow = at(drawn.highlighter, W, 30, 16);
    expect(glow[0]).toBe(255);
    expect(glow[1]).toBeGreaterThan(140);
    expect(glow[1]).toBeLessThan(165);
    expect(at(drawn.highlighter, W, 2, 16)).toEqual(white);
    // Two lines, 1.25 × size apart.
    const inked = (y: number) => [...Array(20).keys()].some((x) => at(drawn.text, W, x + 2, y)[1] < 128);
    expect(inked(8)).toBe(true);
    expect(inked(23)).toBe(true);
    expect(inked(16)).toBe(false);
    // Whole cells of the desktop grid, shown only in the 3-unit box.
    const cell = at(drawn.mosaic, W, 9, 9);
    expect([cell[1], cell[2]]).toEqual([cell[0], cell[0]]);
    expect(at(drawn.mosaic, W, 9, 9)[0]).toBeGreaterThan(90);
    expect(at(drawn.mosaic, W, 9, 9)[0]).toBeLessThan(165);
    expect(at(drawn.mosaic, W, 12, 12)).toEqual([255, 255, 255, 255]);
    expect(at(drawn.mosaic, W, 8, 12)).toEqual([0, 0, 0, 255]);
    // Smoothed: no pure black or white left inside.
    const blurred = at(drawn.blur, W, 30, 16)[0];
    expect(blurred).toBeGreaterThan(40);
    expect(blurred).toBeLessThan(215);
    // The brush pixelates only where it painted.
    expect(at(drawn.brush, W, 16, 16)[0]).toBeGreaterThan(90);
    expect(at(drawn.brush, W, 16, 16)[0]).toBeLessThan(165);
    expect(at(drawn.brush, W, 40, 16)).toEqual([0, 0, 0, 255]);
    expect(at(drawn.brush, W, 44, 16)).toEqual([255, 255, 255, 255]);
    await release(page);
  });
});

describe('renderOutput', () => {
  it('composes displays of densities 1 and 2 at density 2', async () => {
    const page = await drawingPage();
    const out = await page.evaluate(async () => {
      const c = (window as any).__c;
      const left = c.picture(100, 100, () => '#ff0000');
      const right = c.picture(200, 200, (x: number) => (x < 100 ? '#0000ff' : '#00ff00'));
      return {
        across: await c.render('0,0,100,100,100,100_100,0,100,100,200,200', [left, right], { x: 90, y: 10, w: 20, h: 5 }, []),
        single: await c.render('0,0,100,100,100,100_100,0,100,100,200,200', [left, right], { x: 10, y: 10, w: 20, h: 5 }, []),
      };
    });
    expect([out.across.width, out.across.height]).toEqual([40, 10]);
    expect(out.across.pixels.length).toBe(40 * 10 * 4);
    expect(at(out.across.pixels, 40, 5, 5)).toEqual([255, 0, 0, 255]);
    expect(at(out.across.pixels, 40, 35, 5)).toEqual([0, 0, 255, 255]);
    // A selection on the density-1 display alone stays at density 1.
    expect([out.single.width, out.single.height]).toEqual([20, 5]);
  });

  it('samples outside pixels for a cell that straddles the selection edge', async () => {
    const page = await drawingPage();
    const out = await page.evaluate(async () => {
      const c = (window as any).__c;
      const shot = c.picture(64, 32, (x: number) => (x < 20 ? '#ffffff' : '#000000'));
      // The selection starts at 20; the cell 16..24 holds 4 white columns
      // outside it and 4 black inside.
      return c.render('0,0,64,32,64,32', [shot], { x: 20, y: 0, w: 20, h: 8 }, [
        { kind: 'mosaic-rect', box: { x: 20, y: 0, w: 12, h: 8 }, cell: 8 },
      ]);
    });
    const edge = at(out.pixels, out.width, 1, 2)[0];
    // Not black: the white outside the selection was sampled.
    expect(edge).toBeGreaterThan(60);
    expect(edge).toBeLessThan(200);
    // Beyond the mosaic the picture is as it was.
    expect(at(out.pixels, out.width, 15, 2)).toEqual([0, 0, 0, 255]);
  });
});
