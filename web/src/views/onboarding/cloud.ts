// The cloud around the first-run questions and the window's shape. The
// cloud is a set of round blobs over a body, drawn as SVG; the same blobs,
// painted onto an off-screen canvas at the window's pixel density, give the
// silhouette from which the window region is read: per pixel row the first
// and last covered column make one run, and a run with the same ends as the
// run above extends that rectangle downwards. Holes inside a row are
// ignored. Outside the region the desktop shows and takes the clicks.
import { invoke } from '../../bridge';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';

// The frame's own units (css px): the cloud fills a 720 × 880 frame.
export const FRAME_WIDTH = 720;
export const FRAME_HEIGHT = 880;
const KEEP_MARGIN = 16;

// [cx, cy, r] circles and one rounded body that hold the page.
export const CLOUD_BLOBS: readonly (readonly [number, number, number])[] = [
  [190, 170, 130],
  [360, 150, 150],
  [540, 180, 125],
  [120, 380, 115],
  [600, 400, 115],
  [110, 600, 110],
  [610, 620, 105],
  [200, 760, 110],
  [380, 780, 100],
  [540, 750, 110],
];
export const CLOUD_BODY = { x: 90, y: 110, width: 540, height: 700, radius: 120 } as const;

export type Rect = [number, number, number, number];

// Rows of a mask into rectangles [left, top, right, bottom).
export function maskRects(covered: (x: number, y: number) => boolean, width: number, height: number): Rect[] {
  const rects: Rect[] = [];
  let above: Rect | null = null;
  for (let y = 0; y < height; y += 1) {
    let first = -1;
    let last = -1;
    for (let x = 0; x < width; x += 1) {
      if (!covered(x, y)) continue;
      if (first < 0) first = x;
      last = x;
    }
    if (first < 0) {
      above = null;
      continue;
    }
    if (above && above[0] === first && above[2] === last + 1 && above[3] === y) {
      above[3] = y + 1;
    } else {
      above = [first, y, last + 1, y + 1];
      rects.push(above);
    }
  }
  return rects;
}

// A box grown by a margin, in physical pixels (outer edges rounded outwards),
// clipped to the window; null when nothing of it remains.
export function growBox(
  box: { left: number; top: number; right: number; bottom: number },
  margin: number,
  ratio: number,
  window: { width: number; height: number },
): Rect | null {
  const left = Math.max(0, Math.floor((box.left - margin) * ratio));
  const top = Math.max(0, Math.floor((box.top - margin) * ratio));
  const right = Math.min(window.width, Math.ceil((box.right + margin) * ratio));
  const bottom = Math.min(window.height, Math.ceil((box.bottom + margin) * ratio));
  return right > left && bottom > top ? [left, top, right, bottom] : null;
}

export function windowSize(ratio = window.devicePixelRatio || 1): { width: number; height: number } {
  return { width: Math.round(window.innerWidth * ratio), height: Math.round(window.innerHeight * ratio) };
}

// Every visible element marked `data-cloud-keep`, and the shell's language
// picker (which the shell places itself), grown by 16 css px.
export function keptRects(ratio = window.devicePixelRatio || 1): Rect[] {
  const size = windowSize(ratio);
  const rects: Rect[] = [];
  for (const element of document.querySelectorAll<HTMLElement>('[data-cloud-keep], .language-picker')) {
    if (getComputedStyle(element).visibility === 'hidden') continue;
    const box = element.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) continue;
    const grown = growBox(box, KEEP_MARGIN, ratio, size);
    if (grown) rects.push(grown);
  }
  return rects;
}

function paintCloud(context: CanvasRenderingContext2D, scaleX: number, scaleY: number): void {
  context.save();
  context.scale(scaleX, scaleY);
  context.fillStyle = '#fff';
  for (const [cx, cy, r] of CLOUD_BLOBS) {
    context.beginPath();
    context.arc(cx, cy, r, 0, Math.PI * 2);
    context.fill();
  }
  const b = CLOUD_BODY;
  context.beginPath();
  context.roundRect(b.x, b.y, b.width, b.height, b.radius);
  context.fill();
  context.restore();
}

// The cloud's silhouette in physical pixels of a frame of the given css size.
export function cloudMask(width: number, height: number, ratio: number): Rect[] {
  const w = Math.max(1, Math.round(width * ratio));
  const h = Math.max(1, Math.round(height * ratio));
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  if (!context) throw new Error('no 2D canvas');
  paintCloud(context, w / FRAME_WIDTH, h / FRAME_HEIGHT);
  const data = context.getImageData(0, 0, w, h).data;
  return maskRects((x, y) => data[(y * w + x) * 4 + 3]! > 127, w, h);
}

// The region: the cloud (unless it has left) moved to the frame's place and
// clipped to the window, and the kept elements.
export function regionRects(frame: HTMLElement | null, ratio = window.devicePixelRatio || 1): Rect[] {
  const size = windowSize(ratio);
  const rects: Rect[] = [];
  if (frame) {
    const box = frame.getBoundingClientRect();
    const dx = Math.round(box.left * ratio);
    const dy = Math.round(box.top * ratio);
    for (const [l, t, r, b] of cloudMask(box.width, box.height, ratio)) {
      const clipped: Rect = [
        Math.max(0, l + dx),
        Math.max(0, t + dy),
        Math.min(size.width, r + dx),
        Math.min(size.height, b + dy),
      ];
      if (clipped[2] > clipped[0] && clipped[3] > clipped[1]) rects.push(clipped);
    }
  }
  return [...rects, ...keptRects(ratio)];
}

let fitting = false;

// One fit at a time; one asked for while another runs is dropped.
export async function fitWindow(frame: HTMLElement | null): Promise<void> {
  if (fitting) return;
  fitting = true;
  try {
    const ratio = window.devicePixelRatio || 1;
    await invoke('onboarding_fit_window', { ...windowSize(ratio), rects: regionRects(frame, ratio) });
  } catch (error) {
    logEvent('app', 'cloud_fit_failed', null, { error: errorMessage(error) }, 'warn');
  } finally {
    fitting = false;
  }
}

