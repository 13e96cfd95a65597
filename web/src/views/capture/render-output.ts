// The picture an output sends: the selection composed from every display it
// touches, at the highest density among them, with the committed shapes
// burnt in, as the raw image body (width and height as unsigned 32-bit
// little-endian numbers, then RGBA rows from the top). Pixelating shapes at
// the selection's edge sample the pixels just outside it, so the composed
// picture reaches a margin beyond the selection.
import { convertFileSrc } from '../../bridge';
import { type CaptureScreen, intersect, outputDensity, type Rect } from './geometry';
import { drawShape, type RenderSource, type Shape } from './shapes';

export interface RawImage {
  width: number;
  height: number;
  pixels: Uint8ClampedArray<ArrayBuffer>;
}

// A raw image from the bytes of a `stream` answer.
export function decodeRawImage(bytes: ArrayBuffer): RawImage {
  if (bytes.byteLength < 8) throw new Error('Invalid raw image');
  const view = new DataView(bytes);
  const width = view.getUint32(0, true);
  const height = view.getUint32(4, true);
  if (width === 0 || height === 0 || bytes.byteLength - 8 !== width * height * 4) throw new Error('Invalid raw image');
  return { width, height, pixels: new Uint8ClampedArray(bytes, 8) };
}

// Fetches a `stream` path; a refusal fails with the answer's text.
export async function readRawImage(path: string): Promise<RawImage> {
  const response = await fetch(convertFileSrc(path, 'stream'));
  if (!response.ok) throw new Error(await response.text());
  return decodeRawImage(await response.arrayBuffer());
}

export function rawToCanvas(image: RawImage, canvas: HTMLCanvasElement = document.createElement('canvas')): HTMLCanvasElement {
  canvas.width = image.width;
  canvas.height = image.height;
  canvas.getContext('2d')!.putImageData(new ImageData(image.pixels, image.width, image.height), 0, 0);
  return canvas;
}

export function packRawImage(width: number, height: number, rgba: Uint8ClampedArray): Uint8Array {
  const out = new Uint8Array(8 + rgba.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, width, true);
  view.setUint32(4, height, true);
  out.set(rgba, 8);
  return out;
}

// The margin pixelation may sample beyond the selection.
export function sampleMargin(shapes: Shape[]): number {
  let widest = 0;
  for (const s of shapes) {
    if (!('cell' in s)) continue;
    widest = Math.max(widest, 2 * s.cell + (s.kind === 'mosaic-brush' ? s.width : 0));
  }
  return widest > 0 ? 2 + widest : 0;
}

export interface OutputSources {
  screens: CaptureScreen[];
  // The picture of screen `index` (fetched at most once by the caller).
  picture(index: number): Promise<CanvasImageSource>;
}

function boundsOf(rects: Rect[]): Rect {
  const x = Math.min(...rects.map((r) => r.x));
  const y = Math.min(...rects.map((r) => r.y));
  return { x, y, w: Math.max(...rects.map((r) => r.x + r.w)) - x, h: Math.max(...rects.map((r) => r.y + r.h)) - y };
}

export async function renderOutput(sel: Rect, shapes: Shape[], sources: OutputSources): Promise<Uint8Array> {
  const t = outputDensity(sources.screens, sel);
  const touching = sources.screens.map((s, i) => ({ s, i })).filter(({ s }) => intersect(s, sel));
  const m = sampleMargin(shapes);
  const grown = { x: sel.x - m, y: sel.y - m, w: sel.w + 2 * m, h: sel.h + 2 * m };
  const area = intersect(grown, boundsOf([sel, ...touching.map(({ s }) => s)])) ?? sel;
  const ox = Math.floor((area.x - sel.x) * t);
  const oy = Math.floor((area.y - sel.y) * t);
  const ex = Math.ceil((area.x + area.w - sel.x) * t);
  const ey = Math.ceil((area.y + area.h - sel.y) * t);
  const composed = document.createElement('canvas');
  composed.width = Math.max(1, ex - ox);
  composed.height = Math.max(1, ey - oy);
  const cc = composed.getContext('2d')!;
  cc.fillStyle = '#000';
  cc.fillRect(0, 0, composed.width, composed.height);
  cc.imageSmoothingEnabled = true;
  cc.imageSmoothingQuality = 'high';
  const source: RenderSource = { base: composed, x: sel.x + ox / t, y: sel.y + oy / t, d: t, bounds: area };
  for (const { s, i } of touching) {
    const part = intersect(area, s);
    if (!part) continue;
    const picture = await sources.picture(i);
    cc.drawImage(
      picture,
      (part.x - s.x) * s.d,
      (part.y - s.y) * s.d,
      part.w * s.d,
      part.h * s.d,
      (part.x - source.x) * t,
      (part.y - source.y) * t,
      part.w * t,
      part.h * t,
    );
  }
  const out = document.createElement('canvas');
  out.width = Math.max(1, Math.round(sel.w * t));
  out.height = Math.max(1, Math.round(sel.h * t));
  const oc = out.getContext('2d')!;
  oc.drawImage(composed, ox, oy);
  if (shapes.length > 0) {
    const layer = document.createElement('canvas');
    layer.width = out.width;
    layer.height = out.height;
    const lc = layer.getContext('2d')!;
    lc.setTransform(t, 0, 0, t, -sel.x * t, -sel.y * t);
    for (const shape of shapes) drawShape(lc, shape, source);
    oc.drawImage(layer, 0, 0);
  }
  return packRawImage(out.width, out.height, oc.getImageData(0, 0, out.width, out.height).data);
}
