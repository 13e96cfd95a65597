// Still frames of the character: the pet shows a character's cached poster
// the moment the window opens, until her first clip really plays, and saves
// one from the drawn canvas (same outline, same placement) once a clip has
// played for a while and none is known yet. Never from a reply.
import { invoke } from '../../../bridge';
import { logEvent } from '../../../logging';
import { reportPortrait } from '../../../perf';
import { errorMessage } from '../../../player-errors';

export const CAPTURE_WAIT_MS = 800;
export const MIN_OPAQUE_PIXELS = 500;
export const MAX_POSTER_WIDTH = 480;
// The sizes of file the core keeps as a poster.
export const POSTER_MIN_BYTES = 8 * 1024;
export const POSTER_MAX_BYTES = 2 * 1024 * 1024;
// A picture that gives no poster the core keeps is tried again after
// CAPTURE_WAIT_MS, on another frame, this many times in all: a small or flat
// clip may never give one, and encoding every frame for it would cost her
// idle for nothing.
export const MAX_POSTER_TRIES = 20;
const OPAQUE_ALPHA = 32;

// The drawing buffer (rows bottom first, premultiplied) as straight-alpha
// rows top first, with the count of opaque pixels.
export function unpremultiply(pixels: Uint8Array, width: number, height: number): { data: Uint8ClampedArray<ArrayBuffer>; opaque: number } {
  const data = new Uint8ClampedArray(width * height * 4);
  let opaque = 0;
  for (let y = 0; y < height; y += 1) {
    const from = (height - 1 - y) * width * 4;
    const to = y * width * 4;
    for (let x = 0; x < width * 4; x += 4) {
      const a = pixels[from + x + 3] ?? 0;
      if (a > OPAQUE_ALPHA) opaque += 1;
      if (a === 0) continue;
      for (let c = 0; c < 3; c += 1) {
        const v = pixels[from + x + c] ?? 0;
        data[to + x + c] = a === 255 ? v : Math.min(255, Math.round((v * 255) / a));
      }
      data[to + x + 3] = a;
    }
  }
  return { data, opaque };
}

export function posterSize(width: number, height: number): [number, number] {
  if (width <= MAX_POSTER_WIDTH) return [width, height];
  return [MAX_POSTER_WIDTH, Math.max(1, Math.round((height * MAX_POSTER_WIDTH) / width))];
}

function encode(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type, quality));
}

// The first encoding the core keeps: WebP, else PNG, lossless and larger,
// for a small or flat picture whose WebP is under the core's floor (or an
// engine that cannot write WebP).
export async function keepableBlob(encoders: ReadonlyArray<() => Promise<Blob | null>>): Promise<Blob | null> {
  for (const encodeOne of encoders) {
    const blob = await encodeOne();
    if (!blob || (blob.type !== 'image/webp' && blob.type !== 'image/png')) continue;
    if (blob.size >= POSTER_MIN_BYTES && blob.size <= POSTER_MAX_BYTES) return blob;
  }
  return null;
}

async function posterBytes(data: Uint8ClampedArray<ArrayBuffer>, width: number, height: number): Promise<number[] | null> {
  const full = document.createElement('canvas');
  full.width = width;
  full.height = height;
  full.getContext('2d')?.putImageData(new ImageData(data, width, height), 0, 0);
  let canvas = full;
  const [w, h] = posterSize(width, height);
  if (w !== width) {
    canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    canvas.getContext('2d')?.drawImage(full, 0, 0, w, h);
  }
  const blob = await keepableBlob([() => encode(canvas, 'image/webp', 0.88), () => encode(canvas, 'image/png')]);
  return blob ? [...new Uint8Array(await blob.arrayBuffer())] : null;
}

export function createPosters(image: HTMLImageElement, streamBase: string) {
  const known = new Set<string>();
  const saving = new Set<string>();
  const tries = new Map<string, number>();
  let requested: string | null = null;
  let watching = '';
  let advanced = false;
  let waitStart = 0;

  const hide = () => {
    image.hidden = true;
  };
  return {
    reset() {
      advanced = false;
      waitStart = 0;
      hide();
      watching = '';
    },
    show(id: string) {
      if (watching !== id) {
        watching = id;
        advanced = false;
        waitStart = 0;
      }
      if (advanced || requested === id) return;
      requested = id;
      hide();
      image.onload = () => {
        known.add(id);
        if (advanced || requested !== id) return;
        image.hidden = false;
        // The start's timeline: whether she showed before her clip played.
        logEvent('player', 'poster_shown', id);
        reportPortrait();
      };
      image.onerror = hide;
      image.src = `${streamBase}poster/${id}`;
    },
    advancing() {
      if (!advanced) waitStart = performance.now();
      advanced = true;
      hide();
    },
    capture(gl: WebGLRenderingContext, id: string) {
      if (!id || !advanced || known.has(id) || saving.has(id) || (tries.get(id) ?? 0) >= MAX_POSTER_TRIES) return;
      if (waitStart === 0) {
        waitStart = performance.now();
        return;
      }
      if (performance.now() - waitStart < CAPTURE_WAIT_MS) return;
      const width = gl.drawingBufferWidth;
      const height = gl.drawingBufferHeight;
      const pixels = new Uint8Array(width * height * 4);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      const { data, opaque } = unpremultiply(pixels, width, height);
      if (opaque < MIN_OPAQUE_PIXELS) return;
      saving.add(id);
      const missed = (reason: string) => {
        const count = (tries.get(id) ?? 0) + 1;
        tries.set(id, count);
        waitStart = performance.now();
        if (count === MAX_POSTER_TRIES) logEvent('player', 'poster_not_saved', id, { reason, tries: count }, 'warn');
      };
      posterBytes(data, width, height)
        .then(async (bytes) => {
          if (!bytes) {
            missed('no_keepable_encoding');
            return;
          }
          await invoke('save_pet_poster', { id, data: bytes });
          known.add(id);
          logEvent('player', 'poster_saved', id, { bytes: bytes.length });
        })
        .catch((error: unknown) => missed(errorMessage(error)))
        .finally(() => saving.delete(id));
    },
    dispose() {
      image.onload = null;
      image.onerror = null;
    },
  };
}
