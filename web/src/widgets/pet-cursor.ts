// The pet's pointer styles: the system pointer, three styles drawn here in
// code (paw, heart, star) and eight tools from picture assets; the images
// are drawn at the display's pixel ratio and handed to CSS as image sets
// through the `--pet-cursor` property of the stage.

export const cursorStyles = [
  'system', 'paw', 'heart', 'star', 'wand', 'finger', 'scratcher', 'hammer', 'pan', 'fish', 'drumstick', 'rose',
] as const;
export type CursorStyle = (typeof cursorStyles)[number];

export const hotSpots: Record<Exclude<CursorStyle, 'system'>, [number, number]> = {
  paw: [16, 8], heart: [3, 3], star: [4, 4], wand: [1, 1], finger: [2, 1], scratcher: [3, 1],
  hammer: [1, 12], pan: [4, 3], fish: [1, 1], drumstick: [4, 2], rose: [5, 5],
};

const pictures = import.meta.glob<string>('../assets/cursors/*.png', { eager: true, query: '?url', import: 'default' });

export function pictureUrl(style: string, state: 'hover' | 'pressed'): string | null {
  return pictures[`../assets/cursors/${style}-${state}.png`] ?? null;
}

const OUTLINE = '#2a2230';

type Ctx = CanvasRenderingContext2D;

function shape(ctx: Ctx, fill: string, path: () => void): void {
  ctx.beginPath();
  path();
  ctx.fillStyle = fill;
  ctx.fill();
  ctx.strokeStyle = OUTLINE;
  ctx.lineWidth = 1.5;
  ctx.lineJoin = 'round';
  ctx.stroke();
}

function heartPath(ctx: Ctx, x: number, y: number, s: number): void {
  ctx.moveTo(x, y + s * 0.35);
  ctx.bezierCurveTo(x, y, x - s * 0.5, y - s * 0.1, x - s * 0.5, y + s * 0.3);
  ctx.bezierCurveTo(x - s * 0.5, y + s * 0.6, x, y + s * 0.8, x, y + s);
  ctx.bezierCurveTo(x, y + s * 0.8, x + s * 0.5, y + s * 0.6, x + s * 0.5, y + s * 0.3);
  ctx.bezierCurveTo(x + s * 0.5, y - s * 0.1, x, y, x, y + s * 0.35);
}

function starPath(ctx: Ctx, x: number, y: number, r: number): void {
  for (let i = 0; i < 10; i += 1) {
    const a = -Math.PI / 2 + (i * Math.PI) / 5;
    const d = i % 2 === 0 ? r : r * 0.45;
    ctx.lineTo(x + Math.cos(a) * d, y + Math.sin(a) * d);
  }
  ctx.closePath();
}

// The drawn styles on a 32-unit grid.
export function drawCursor(ctx: Ctx, style: 'paw' | 'heart' | 'star', pressed: boolean): void {
  if (style === 'paw') {
    const pad = pressed ? '#ffe4ec' : '#ffffff';
    const centre = pressed ? '#e0577f' : '#ff8fb1';
    for (const [x, y] of [[9, 12], [14, 7.5], [19, 7.5], [24, 12]] as const) {
      shape(ctx, pad, () => ctx.ellipse(x, y, 3.2, 3.8, 0, 0, Math.PI * 2));
      shape(ctx, centre, () => ctx.ellipse(x, y + 0.4, 1.5, 1.9, 0, 0, Math.PI * 2));
    }
    shape(ctx, pad, () => ctx.ellipse(16.5, 21, 7.5, 6.5, 0, 0, Math.PI * 2));
    shape(ctx, centre, () => ctx.ellipse(16.5, 21.5, 4, 3.4, 0, 0, Math.PI * 2));
    return;
  }
  ctx.save();
  ctx.translate(2, 2);
  ctx.rotate(-0.35);
  const grow = pressed ? 1.15 : 1;
  if (style === 'heart') {
    shape(ctx, pressed ? '#ff8fb1' : '#ffffff', () => heartPath(ctx, 9, 2, 20 * grow));
    shape(ctx, pressed ? '#e0577f' : '#ff8fb1', () => heartPath(ctx, 9, 7, 10 * grow));
  } else {
    shape(ctx, pressed ? '#fff1b8' : '#ffffff', () => starPath(ctx, 10, 12, 11 * grow));
    shape(ctx, pressed ? '#f2a900' : '#ffd54a', () => starPath(ctx, 10, 12, 5.5 * grow));
  }
  ctx.restore();
}

function canvasOf(size: number): [HTMLCanvasElement, Ctx] {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = size;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('2d canvas unavailable');
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  return [canvas, ctx];
}

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`Cursor image failed to load: ${url}`));
    image.src = url;
  });
}

async function render(style: Exclude<CursorStyle, 'system'>, state: 'hover' | 'pressed', ratio: number): Promise<string> {
  const size = Math.round(32 * ratio);
  const [canvas, ctx] = canvasOf(size);
  if (style === 'paw' || style === 'heart' || style === 'star') {
    ctx.scale(size / 32, size / 32);
    drawCursor(ctx, style, state === 'pressed');
  } else {
    const image = await loadImage(pictureUrl(style, state) ?? '');
    ctx.drawImage(image, 0, 0, size, size);
  }
  return canvas.toDataURL('image/png');
}

export function cursorValue(url: string, ratio: number, style: Exclude<CursorStyle, 'system'>): string {
  const [x, y] = hotSpots[style];
  return `image-set(url("${url}") ${ratio}x) ${x} ${y}, auto`;
}

// The address of the hover image, none for the system pointer.
export function cursorPreview(style: CursorStyle): string | null {
  if (style === 'system') return null;
  if (style === 'paw' || style === 'heart' || style === 'star') {
    const [canvas, ctx] = canvasOf(32);
    drawCursor(ctx, style, false);
    return canvas.toDataURL('image/png');
  }
  return pictureUrl(style, 'hover');
}

export interface CursorImages {
  hover: string;
  pressed: string;
}

const cache = new Map<string, Promise<CursorImages>>();

export function cursorImages(
  style: Exclude<CursorStyle, 'system'>,
  ratio: number = globalThis.devicePixelRatio || 1,
): Promise<CursorImages> {
  const key = `${style}@${ratio}`;
  let entry = cache.get(key);
  if (!entry) {
    entry = Promise.all([render(style, 'hover', ratio), render(style, 'pressed', ratio)]).then(([hover, pressed]) => ({
      hover: cursorValue(hover, ratio, style),
      pressed: cursorValue(pressed, ratio, style),
    }));
    // A failed entry leaves the cache so that a later call tries again.
    entry.catch(() => cache.delete(key));
    cache.set(key, entry);
  }
  return entry;
}

export function cursorController(element: HTMLElement, onError: (error: unknown) => void) {
  let style: CursorStyle = 'system';
  let over = false;
  let pressed = false;
  let images: CursorImages | null = null;
  let loads = 0;
  let ratio = globalThis.devicePixelRatio || 1;
  let query: MediaQueryList | null = null;

  const paint = () => {
    if (!images || !over) element.style.removeProperty('--pet-cursor');
    else element.style.setProperty('--pet-cursor', pressed ? images.pressed : images.hover);
  };
  const load = () => {
    const ticket = ++loads;
    images = null;
    paint();
    if (style === 'system') return;
    cursorImages(style, ratio).then(
      (loaded) => {
        if (ticket !== loads) return;
        images = loaded;
        paint();
      },
      (error) => {
        if (ticket === loads) onError(error);
      },
    );
  };
  const watch = () => {
    query?.removeEventListener('change', onRatio);
    query = globalThis.matchMedia?.(`(resolution: ${ratio}dppx)`) ?? null;
    query?.addEventListener('change', onRatio);
  };
  function onRatio() {
    ratio = globalThis.devicePixelRatio || 1;
    watch();
    load();
  }
  watch();

  return {
    setStyle(next: CursorStyle) {
      if (next === style) return;
      style = next;
      load();
    },
    setOver(next: boolean) {
      if (next === over) return;
      over = next;
      if (!over) pressed = false;
      paint();
    },
    setPressed(next: boolean) {
      if (next === pressed) return;
      pressed = next;
      paint();
    },
    dispose() {
      loads += 1;
      query?.removeEventListener('change', onRatio);
      element.style.removeProperty('--pet-cursor');
    },
  };
}
