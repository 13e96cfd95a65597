// The compositor's arithmetic, apart from WebGL so that it reads (and is
// tested) as plain numbers: how big the canvas's backing store is, how the
// picture fits the character box, and how far the transparent rows under
// her feet are pushed below the box's bottom edge.

export const MAX_PIXEL_RATIO = 1.5;
export const MAX_BACKING_SIDE = 1080;
export const TRIM_WIDTH = 64;
export const TRIM_HEIGHT = 96;
export const TRIM_ALPHA = 32;
export const TRIM_MIN_PIXELS = 30;
export const MAX_TRIM = 0.45;

export function backingSize(cssWidth: number, cssHeight: number, devicePixelRatio: number): [number, number] {
  const ratio = Math.min(MAX_PIXEL_RATIO, devicePixelRatio > 0 ? devicePixelRatio : 1);
  let width = Math.max(1, Math.round(cssWidth * ratio));
  let height = Math.max(1, Math.round(cssHeight * ratio));
  const larger = Math.max(width, height);
  if (larger > MAX_BACKING_SIDE) {
    const k = MAX_BACKING_SIDE / larger;
    width = Math.max(1, Math.round(width * k));
    height = Math.max(1, Math.round(height * k));
  }
  return [width, height];
}

// The backing store a picture (half the frame's width) of `pictureWidth` ×
// `pictureHeight` is drawn into, for a canvas whose backing on screen is
// `display`: no larger than draws the picture at one texel a pixel, so that
// a clip smaller than her box is drawn at its own size (a third of the pixels
// for a 160 × 240 picture in a 300 × 450 box) and the compositor scales the
// canvas up, as it would a plain video. Same shape as `display`.
export function drawingSize(display: [number, number], pictureWidth: number, pictureHeight: number): [number, number] {
  const [width, height] = display;
  if (!(pictureWidth > 0 && pictureHeight > 0)) return display;
  const k = Math.min(1, Math.max(pictureWidth / width, pictureHeight / height));
  return [Math.max(1, Math.round(width * k)), Math.max(1, Math.round(height * k))];
}

// The scale of the quad: the whole picture (half the frame's width) fits the
// canvas, centred horizontally.
export function fitScale(videoWidth: number, videoHeight: number, canvasWidth: number, canvasHeight: number): [number, number] {
  const picture = videoWidth / 2 / Math.max(1, videoHeight);
  const canvas = canvasWidth / Math.max(1, canvasHeight);
  return [Math.min(1, picture / canvas), Math.min(1, canvas / picture)];
}

// The vertical offset that stands the picture on the canvas's bottom edge,
// its `trim` (a fraction of its height) of empty rows below the edge.
export function bottomOffset(scaleY: number, trim: number): number {
  return -(1 - scaleY) - trim * 2 * scaleY;
}

// The bottom trim from a 64 × 96 read-back (rows bottom first, RGBA): null
// when too few pixels are opaque to tell (measured again on a later frame).
export function bottomTrim(pixels: Uint8Array, width = TRIM_WIDTH, height = TRIM_HEIGHT): number | null {
  let opaque = 0;
  let lowest = -1;
  for (let row = 0; row < height; row += 1) {
    for (let x = 0; x < width; x += 1) {
      if ((pixels[(row * width + x) * 4 + 3] ?? 0) > TRIM_ALPHA) {
        opaque += 1;
        if (lowest < 0) lowest = row;
      }
    }
  }
  if (opaque < TRIM_MIN_PIXELS) return null;
  return Math.min(MAX_TRIM, Math.max(0, (lowest - 1) / height));
}
