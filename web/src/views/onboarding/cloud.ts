// The first-run window's shape. The page tells the system which rectangles
// of the window exist: the cloud's silhouette, read from a black and white
// picture at the window's pixel density, and every element the page keeps
// (marked `data-cloud-keep`). Outside them the desktop shows and takes the
// clicks. A silhouette becomes rectangles row by row: the first and last
// covered column of a row make one run, and a run with the same ends as the
// run just above extends that rectangle downwards; holes inside a row are
// ignored, so the region stays a short list.
import { invoke } from '../../bridge';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';

const KEEP_MARGIN = 16;

export type Rect = [number, number, number, number];

// Rows of an RGBA picture into rectangles [left, top, right, bottom): a
// pixel is covered when its red is above 0. Each row is scanned from both
// ends, so a row costs only its uncovered margins.
export function maskRects(pixels: Uint8ClampedArray, width: number, height: number): Rect[] {
  const rects: Rect[] = [];
  let above: Rect | null = null;
  for (let y = 0; y < height; y += 1) {
    const row = y * width * 4;
    let first = 0;
    while (first < width && pixels[row + first * 4]! === 0) first += 1;
    if (first === width) {
      above = null;
      continue;
    }
    let last = width - 1;
    while (pixels[row + last * 4]! === 0) last -= 1;
    if (above && above[0] === first && above[2] === last + 1) {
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

// The cloud's own picture: the colour half of its 1152 × 704 clip.
export const CLOUD_PICTURE = { width: 576, height: 704 } as const;

// The sky canvas's backing store for a box of `width` × `height` physical
// pixels: never larger than the clip's own picture, the aspect kept. The
// cloud is soft artwork: more pixels than the clip has would only upsample
// it, and every frame fills each of them (in software on many desktops);
// the style stretches the canvas over its box instead.
export function backingSize(width: number, height: number, picture: { width: number; height: number } = CLOUD_PICTURE) {
  const scale = Math.min(1, picture.width / width, picture.height / height);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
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

// The silhouette picture stretched over `width` × `height` physical pixels.
// The canvas's pixels (the window's size, several MB) go once it is read,
// not whenever the canvas happens to be collected.
export function readMask(picture: CanvasImageSource, width: number, height: number): Rect[] {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  try {
    const context = canvas.getContext('2d', { willReadFrequently: true });
    if (!context) throw new Error('no 2D canvas');
    context.drawImage(picture, 0, 0, width, height);
    return maskRects(context.getImageData(0, 0, width, height).data, width, height);
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}

// Mask rectangles moved by an offset and clipped to the window; the empty
// ones dropped.
export function placeRects(rects: readonly Rect[], dx: number, dy: number, size: { width: number; height: number }): Rect[] {
  const placed: Rect[] = [];
  for (const [l, t, r, b] of rects) {
    const clipped: Rect = [
      Math.max(0, l + dx),
      Math.max(0, t + dy),
      Math.min(size.width, r + dx),
      Math.min(size.height, b + dy),
    ];
    if (clipped[2] > clipped[0] && clipped[3] > clipped[1]) placed.push(clipped);
  }
  return placed;
}

// What a fit cuts the window to: the cloud (its silhouette, the puffs and
// the quit button besides the kept elements) or the kept elements alone.
export type Cut = 'cloud' | 'kept';

export interface Region {
  rects: Rect[];
  ratio: number;
  cut: Cut;
}

// The region of the window; a failure leaves the previous one in place. The
// core holds the new shape by the time it answers, so what the page shows
// after this resolves takes the pointer; `onboarding_window_cut` says so in
// the log.
export async function fitRegion({ rects, ratio, cut }: Region): Promise<void> {
  try {
    await invoke('onboarding_fit_window', { ...windowSize(ratio), rects });
    logEvent('app', 'onboarding_window_cut', null, { cut, rects: rects.length });
  } catch (error) {
    logEvent('app', 'cloud_fit_failed', null, { error: errorMessage(error) }, 'warn');
  }
}

// Fits one at a time. A fit asked for while one runs is not dropped: the
// region is read again once the running one is answered, so the window ends
// cut to the layout as it is now, never to one that has gone; every caller's
// promise resolves once that last fit is answered. `read` gives nothing when
// there is nothing to fit yet.
export function createFitter(read: () => Region | null): () => Promise<void> {
  let running: Promise<void> | null = null;
  let again = false;
  const loop = async () => {
    // The caller holds the promise before the first read.
    await Promise.resolve();
    try {
      do {
        again = false;
        const region = read();
        if (region) await fitRegion(region);
      } while (again);
    } finally {
      running = null;
    }
  };
  return () => {
    if (running) {
      again = true;
      return running;
    }
    running = loop();
    return running;
  };
}

// The window cut to the kept elements alone (the meeting sheet and the
// picker).
export const fitWindow = createFitter(() => ({ rects: keptRects(), ratio: window.devicePixelRatio || 1, cut: 'kept' }));
