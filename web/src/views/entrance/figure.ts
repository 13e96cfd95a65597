// Her silhouette for the gathering: points (0..1 of her box) where the
// particles land, and a white silhouette with a halo, drawn once. The
// picture gives both when its pixels can be read; otherwise an oval does (a
// picture that loads but gives too few points, or none it lets be read,
// keeps its own silhouette with the oval's points). Loading waits at most
// 3 s.
import { TAU } from '../../widgets/fx-kit';

export interface FigurePoint {
  x: number;
  y: number;
}

export interface Figure {
  points: FigurePoint[];
  // Her silhouette (or the oval's glow), the size of her box times `scale`.
  image: HTMLCanvasElement;
  // The glow around her silhouette, `margin` page pixels larger than her
  // box on every side; none around the oval.
  halo: { image: HTMLCanvasElement; margin: number } | null;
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
export const LOAD_LIMIT_MS = 3000;
// Opacity (of 255) above which a pixel of her picture gives a point.
const POINT_ALPHA = 140;

// Random points on and inside an oval standing in the lower middle of her box.
export function ovalPoints(count = OVAL_POINTS, random: () => number = Math.random): FigurePoint[] {
  return Array.from({ length: count }, () => {
    const a = random() * TAU;
    const r = Math.sqrt(random());
    return { x: 0.5 + 0.26 * r * Math.cos(a), y: 0.56 + 0.4 * r * Math.sin(a) };
  });
}

// The opaque pixels of an alpha map on a grid of about 5 page pixels,
// shuffled, at most `max` of them.
export function samplePoints(
  alpha: Uint8ClampedArray,
  width: number,
  height: number,
  scale: number,
  random: () => number = Math.random,
  max = MAX_POINTS,
): FigurePoint[] {
  const opaque: FigurePoint[] = [];
  const step = Math.max(2, Math.round(5 * scale));
  for (let y = 0; y < height; y += step)
    for (let x = 0; x < width; x += step)
      if (alpha[(y * width + x) * 4 + 3]! > POINT_ALPHA) opaque.push({ x: x / width, y: y / height });
  for (let i = opaque.length - 1; i > 0; i -= 1) {
    const j = Math.floor(random() * (i + 1));
    [opaque[i], opaque[j]] = [opaque[j]!, opaque[i]!];
  }
  return opaque.slice(0, max);
}

function canvas(width: number, height: number): [HTMLCanvasElement, CanvasRenderingContext2D] {
  const c = document.createElement('canvas');
  c.width = Math.max(1, Math.round(width));
  c.height = Math.max(1, Math.round(height));
  const ctx = c.getContext('2d');
  if (!ctx) throw new Error('无法绘制剪影。');
  return [c, ctx];
}

export type ImageLoader = (url: string, crossOrigin: boolean) => Promise<HTMLImageElement>;

const loadImage: ImageLoader = (url, crossOrigin) =>
  new Promise((resolve, reject) => {
    const img = new Image();
    if (crossOrigin) img.crossOrigin = 'anonymous';
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('立绘加载失败'));
    img.src = url;
  });

// Her picture: as a cross-origin image (whose pixels can be read), else as a
// plain one; none when neither loads within 3 s.
export async function loadPicture(url: string, load: ImageLoader = loadImage): Promise<HTMLImageElement | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<null>((resolve) => (timer = setTimeout(() => resolve(null), LOAD_LIMIT_MS)));
  const loaded = load(url, true)
    .catch(() => load(url, false))
    .catch(() => null);
  const img = await Promise.race([loaded, limit]);
  clearTimeout(timer);
  return img;
}

// A white glow stretched into the oval, brightest in its middle.
function ovalImage(w: number, h: number): HTMLCanvasElement {
  const [c, ctx] = canvas(w, h);
  ctx.translate(c.width / 2, 0.56 * c.height);
  ctx.scale(0.3 * c.width, 0.44 * c.height);
  const g = ctx.createRadialGradient(0, 0, 0, 0, 0, 1);
  g.addColorStop(0, 'rgba(255,255,255,1)');
  g.addColorStop(0.55, 'rgba(255,255,255,0.7)');
  g.addColorStop(1, 'rgba(255,255,255,0)');
  ctx.fillStyle = g;
  ctx.beginPath();
  ctx.arc(0, 0, 1, 0, TAU);
  ctx.fill();
  return c;
}

// The picture drawn white, standing on the bottom edge, and the glow around
// it (a blurred white shadow with the silhouette itself cut out); its pixels
// as an alpha map, or null when the picture does not let them be read.
function silhouette(
  img: HTMLImageElement,
  w: number,
  h: number,
  scale: number,
): { image: HTMLCanvasElement; halo: Figure['halo']; alpha: ImageData | null } {
  const [shape, sctx] = canvas(w, h);
  const fit = Math.min(shape.width / img.naturalWidth, shape.height / img.naturalHeight) || 1;
  const dw = img.naturalWidth * fit;
  const dh = img.naturalHeight * fit;
  sctx.drawImage(img, (shape.width - dw) / 2, shape.height - dh, dw, dh);
  let alpha: ImageData | null = null;
  try {
    alpha = sctx.getImageData(0, 0, shape.width, shape.height);
  } catch {
    alpha = null;
  }
  sctx.globalCompositeOperation = 'source-in';
  sctx.fillStyle = '#ffffff';
  sctx.fillRect(0, 0, shape.width, shape.height);
  const m = Math.round(28 * scale);
  const [halo, hctx] = canvas(shape.width + 2 * m, shape.height + 2 * m);
  hctx.shadowColor = '#ffffff';
  hctx.shadowBlur = 22 * scale;
  hctx.drawImage(shape, m, m);
  hctx.shadowBlur = 0;
  hctx.globalCompositeOperation = 'destination-out';
  hctx.drawImage(shape, m, m);
  return { image: shape, halo: { image: halo, margin: m / scale }, alpha };
}

export async function buildFigure(picture: string | null, her: Box, scale: number): Promise<Figure> {
  const w = her.width * scale;
  const h = her.height * scale;
  const img = picture ? await loadPicture(picture) : null;
  if (!img) return { points: ovalPoints(), image: ovalImage(w, h), halo: null };
  const { image, halo, alpha } = silhouette(img, w, h, scale);
  const points = alpha ? samplePoints(alpha.data, alpha.width, alpha.height, scale) : [];
  return { points: points.length < MIN_POINTS ? ovalPoints() : points, image, halo };
}
