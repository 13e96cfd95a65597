// A page for the browser tests of the capture drawing: the shape drawing and
// the output rendering on `window.__c`, with pictures made from colour
// tables so that a test can check pixels.
import { parseScreens } from './geometry';
import { packRawImage, renderOutput } from './render-output';
import { drawShape, type RenderSource, type Shape } from './shapes';

// A canvas of w × h pixels painted by `colour(x, y)` ("#rrggbb").
function picture(w: number, h: number, colour: (x: number, y: number) => string): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d')!;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      ctx.fillStyle = colour(x, y);
      ctx.fillRect(x, y, 1, 1);
    }
  return canvas;
}

function pixels(canvas: HTMLCanvasElement): number[] {
  return Array.from(canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data);
}

// Draws one shape on a white w × h canvas at density 1 whose source is
// `base` (its own picture when none); answers the RGBA pixels.
function drawOn(w: number, h: number, shape: Shape, base?: HTMLCanvasElement): number[] {
  const canvas = picture(w, h, () => '#ffffff');
  const source: RenderSource = { base: base ?? canvas, x: 0, y: 0, d: 1, bounds: { x: 0, y: 0, w, h } };
  const ctx = canvas.getContext('2d')!;
  if (base) ctx.drawImage(base, 0, 0);
  drawShape(ctx, shape, source);
  return pixels(canvas);
}

async function render(screensText: string, pictures: HTMLCanvasElement[], sel: { x: number; y: number; w: number; h: number }, shapes: Shape[]) {
  const screens = parseScreens(screensText, 0);
  const body = await renderOutput(sel, shapes, { screens, picture: async (i) => pictures[i]! });
  const view = new DataView(body.buffer);
  return { width: view.getUint32(0, true), height: view.getUint32(4, true), pixels: Array.from(body.slice(8)) };
}

Object.assign(window, { __c: { picture, drawOn, render, packRawImage } });
