// Her silhouette for the gathering: points (0..1 of her box) where the
// particles land, and a glowing silhouette drawn once. The picture gives
// both when its pixels can be read; otherwise an oval does (a picture that
// loads but gives too few points keeps its own silhouette with the oval's
// points). Loading waits at most 3 s.

export interface FigurePoint {
  x: number;
  y: number;
}

export interface Figure {
  points: FigurePoint[];
  // Her silhouette with its halo, the size of her box times `scale`.
  image: HTMLCanvasElement;
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const MAX_POINTS = 620;
export const OVAL_POINTS = 520;
export const MIN_POINTS = 40;
const LOAD_LIMIT_MS = 3000;

// Points on and inside an oval filling the middle of her box.
export function ovalPoints(count = OVAL_POINTS): FigurePoint[] {
  const points: FigurePoint[] = [];
  const golden = Math.PI * (3 - Math.sqrt(5));
  for (let i = 0; i < count; i += 1) {
    const r = Math.sqrt((i + 0.5) / count);
    const a = i * golden;
    points.push({ x: 0.5 + 0.3 * r * Math.cos(a), y: 0.52 + 0.44 * r * Math.sin(a) });
  }
  return points;
}

// Opaque pixels of an alpha map, thinned evenly to at most `max`.
export function samplePoints(alpha: Uint8ClampedArray, width: number, height: number, max = MAX_POINTS): FigurePoint[] {
  const opaque: FigurePoint[] = [];
  const step = Math.max(1, Math.floor(Math.sqrt((width * height) / (max * 4))));
  for (let y = 0; y < height; y += step)
    for (let x = 0; x < width; x += step) if (alpha[(y * width + x) * 4 + 3]! > 128) opaque.push({ x: x / width, y: y / height });
  if (opaque.length <= max) return opaque;
  const every = opaque.length / max;
  return Array.from({ length: max }, (_, i) => opaque[Math.floor(i * every)]!);
}

function canvas(width: number, height: number): [HTMLCanvasElement, CanvasRenderingContext2D] {
  const c = document.createElement('canvas');
  c.width = Math.max(1, Math.round(width));
  c.height = Math.max(1, Math.round(height));
  const ctx = c.getContext('2d');
  if (!ctx) throw new Error('无法绘制剪影。');
  return [c, ctx];
}

function loadPicture(url: string): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    const timer = setTimeout(() => resolve(null), LOAD_LIMIT_MS);
    img.onload = () => {
      clearTimeout(timer);
      resolve(img);
    };
    img.onerror = () => {
      clearTimeout(timer);
      resolve(null);
    };
    img.src = url;
  });
}

function ovalImage(w: number, h: number): HTMLCanvasElement {
  const [c, ctx] = canvas(w, h);
  const g = ctx.createRadialGradient(w / 2, h * 0.52, 0, w / 2, h * 0.52, h * 0.46);
  g.addColorStop(0, 'rgba(255,255,255,0.95)');
  g.addColorStop(0.7, 'rgba(255,255,255,0.55)');
  g.addColorStop(1, 'rgba(255,255,255,0)');
  ctx.fillStyle = g;
  ctx.beginPath();
  ctx.ellipse(w / 2, h * 0.52, w * 0.3, h * 0.44, 0, 0, Math.PI * 2);
  ctx.fill();
  return c;
}

// The picture drawn white with a soft halo; its pixels as an alpha map, or
// null when the picture does not let them be read.
function silhouette(img: HTMLImageElement, w: number, h: number): { image: HTMLCanvasElement; alpha: ImageData | null } {
  const [shape, sctx] = canvas(w, h);
  const fit = Math.min(w / img.naturalWidth, h / img.naturalHeight) || 1;
  const dw = img.naturalWidth * fit;
  const dh = img.naturalHeight * fit;
  sctx.drawImage(img, (w - dw) / 2, h - dh, dw, dh);
  let alpha: ImageData | null = null;
  try {
    alpha = sctx.getImageData(0, 0, shape.width, shape.height);
  } catch {
    alpha = null;
  }
  sctx.globalCompositeOperation = 'source-in';
  sctx.fillStyle = '#ffffff';
  sctx.fillRect(0, 0, w, h);
  const [image, ictx] = canvas(w, h);
  ictx.filter = 'blur(8px)';
  ictx.drawImage(shape, 0, 0);
  ictx.filter = 'none';
  ictx.drawImage(shape, 0, 0);
  return { image, alpha };
}

export async function buildFigure(picture: string | null, her: Box, scale: number): Promise<Figure> {
  const w = her.width * scale;
  const h = her.height * scale;
  const img = picture ? await loadPicture(picture) : null;
  if (!img) return { points: ovalPoints(), image: ovalImage(w, h) };
  const { image, alpha } = silhouette(img, w, h);
  if (!alpha) return { points: ovalPoints(), image };
  const points = samplePoints(alpha.data, alpha.width, alpha.height);
  return { points: points.length < MIN_POINTS ? ovalPoints() : points, image };
}
