// The nine annotation tools, the shape records every capture window shares,
// and the drawing of a shape on a 2D context already mapped from desktop
// units. Pixelating shapes sample a `RenderSource`: a window's own display
// picture, or the composed picture of the output.
import type { CatalogueKey } from '../../catalogue-keys';
import type { IconName } from '../../widgets/game-icons';
import { clamp, type Point, type Rect, spanned } from './geometry';

export type ToolName =
  | 'rect'
  | 'ellipse'
  | 'arrow'
  | 'pen'
  | 'highlighter'
  | 'text'
  | 'mosaic-brush'
  | 'mosaic-rect'
  | 'blur';

export type Tier = 0 | 1 | 2;

export interface ToolSpec {
  name: ToolName;
  key: CatalogueKey;
  icon: IconName;
  // Stroke, brush or font size per tier (CSS pixels of the starting window).
  sizes: [number, number, number];
  // The mosaic brush's cells per tier.
  cells?: [number, number, number];
  coloured: boolean;
}

export const TOOLS: ToolSpec[] = [
  { name: 'rect', key: 'capture.rect', icon: 'rectangle', sizes: [2, 4, 7], coloured: true },
  { name: 'ellipse', key: 'capture.ellipse', icon: 'ellipse', sizes: [2, 4, 7], coloured: true },
  { name: 'arrow', key: 'capture.arrow', icon: 'diagonal', sizes: [2, 4, 7], coloured: true },
  { name: 'pen', key: 'capture.pen', icon: 'pen', sizes: [2, 4, 7], coloured: true },
  { name: 'highlighter', key: 'capture.highlighter', icon: 'marker', sizes: [10, 16, 24], coloured: true },
  { name: 'text', key: 'capture.text', icon: 'letter', sizes: [16, 22, 32], coloured: true },
  { name: 'mosaic-brush', key: 'capture.mosaicBrush', icon: 'mosaic', sizes: [16, 28, 44], cells: [8, 12, 18], coloured: false },
  { name: 'mosaic-rect', key: 'capture.mosaicRect', icon: 'grid', sizes: [8, 12, 18], coloured: false },
  { name: 'blur', key: 'capture.blur', icon: 'drop', sizes: [5, 10, 18], coloured: false },
];

export const COLOURS = ['#ff3b30', '#ff9500', '#ffcc00', '#34c759', '#007aff', '#af52de', '#ffffff', '#000000'];

export const TEXT_FONT = "'Segoe UI', 'Microsoft YaHei UI', 'Microsoft YaHei', 'PingFang SC', 'Noto Sans CJK SC', 'Noto Sans', sans-serif";

export type Shape =
  | { kind: 'rect' | 'ellipse'; box: Rect; color: string; width: number }
  | { kind: 'arrow'; from: Point; to: Point; color: string; width: number }
  | { kind: 'pen' | 'highlighter'; points: Point[]; color: string; width: number }
  | { kind: 'mosaic-brush'; points: Point[]; width: number; cell: number }
  | { kind: 'mosaic-rect' | 'blur'; box: Rect; cell: number }
  | { kind: 'text'; at: Point; text: string; color: string; size: number };

export function toolSpec(name: ToolName): ToolSpec {
  return TOOLS.find((t) => t.name === name)!;
}

// The draft a press at `p` starts; none for the text tool. `unit` is the
// window's D (desktop units per CSS pixel).
export function startDraft(tool: ToolName, tier: Tier, color: string, p: Point, unit: number): Shape | null {
  const spec = toolSpec(tool);
  const size = spec.sizes[tier] * unit;
  const box = { x: p.x, y: p.y, w: 0, h: 0 };
  switch (tool) {
    case 'rect':
    case 'ellipse':
      return { kind: tool, box, color, width: size };
    case 'arrow':
      return { kind: 'arrow', from: p, to: p, color, width: size };
    case 'pen':
    case 'highlighter':
      return { kind: tool, points: [p], color, width: size };
    case 'mosaic-brush':
      return { kind: 'mosaic-brush', points: [p], width: size, cell: spec.cells![tier] * unit };
    case 'mosaic-rect':
    case 'blur':
      return { kind: tool, box, cell: size };
    case 'text':
      return null;
  }
}

// The draft following the pointer, held inside the selection.
export function followDraft(draft: Shape, origin: Point, p: Point, selection: Rect): Shape {
  const q = { x: clamp(p.x, selection.x, selection.x + selection.w), y: clamp(p.y, selection.y, selection.y + selection.h) };
  if ('box' in draft) return { ...draft, box: spanned(origin, q) };
  if (draft.kind === 'arrow') return { ...draft, to: q };
  if ('points' in draft) return { ...draft, points: [...draft.points, q] };
  return draft;
}

// Whether a finished draft is kept: boxes and arrows under 2 units go.
export function keepDraft(draft: Shape): boolean {
  if ('box' in draft) return draft.box.w >= 2 && draft.box.h >= 2;
  if (draft.kind === 'arrow') return Math.hypot(draft.to.x - draft.from.x, draft.to.y - draft.from.y) >= 2;
  return true;
}

export interface RenderSource {
  base: CanvasImageSource;
  // Desktop position of the picture's corner, its density and its extent.
  x: number;
  y: number;
  d: number;
  bounds: Rect;
}

// The box on the desktop grid of `cell`, within the bounds.
export function snapToCells(box: Rect, cell: number, bounds: Rect): Rect {
  const left = Math.max(bounds.x, Math.floor(box.x / cell) * cell);
  const top = Math.max(bounds.y, Math.floor(box.y / cell) * cell);
  const w = Math.min(bounds.x + bounds.w - left, Math.ceil((box.x + box.w - left) / cell) * cell);
  const h = Math.min(bounds.y + bounds.h - top, Math.ceil((box.y + box.h - top) / cell) * cell);
  return { x: left, y: top, w, h };
}

function canvasOf(w: number, h: number): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(w));
  canvas.height = Math.max(1, Math.round(h));
  return canvas;
}

// The region shrunk to one pixel per cell and enlarged again: blocky for a
// mosaic, smoothed for a blur.
export function pixelateRegion(source: RenderSource, r: Rect, cell: number, blocky: boolean): HTMLCanvasElement {
  const sx = (r.x - source.x) * source.d;
  const sy = (r.y - source.y) * source.d;
  const sw = r.w * source.d;
  const sh = r.h * source.d;
  const c = cell * source.d;
  const small = canvasOf(Math.max(1, Math.ceil(sw / c)), Math.max(1, Math.ceil(sh / c)));
  const sc = small.getContext('2d')!;
  sc.imageSmoothingEnabled = true;
  sc.imageSmoothingQuality = 'high';
  sc.drawImage(source.base, sx, sy, sw, sh, 0, 0, small.width, small.height);
  const large = canvasOf(sw, sh);
  const lc = large.getContext('2d')!;
  lc.imageSmoothingEnabled = !blocky;
  lc.imageSmoothingQuality = 'high';
  lc.drawImage(small, 0, 0, small.width, small.height, 0, 0, small.width * c, small.height * c);
  return large;
}

function strokeLine(ctx: CanvasRenderingContext2D, points: Point[]): void {
  const path = points.length === 1 ? [points[0]!, { x: points[0]!.x + 0.01, y: points[0]!.y }] : points;
  ctx.beginPath();
  ctx.moveTo(path[0]!.x, path[0]!.y);
  for (const p of path.slice(1)) ctx.lineTo(p.x, p.y);
  ctx.stroke();
}

function boundingBox(points: Point[]): Rect {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
}

function drawPixelated(ctx: CanvasRenderingContext2D, box: Rect, cell: number, blocky: boolean, source: RenderSource): void {
  const r = snapToCells(box, cell, source.bounds);
  if (r.w * source.d < 1 || r.h * source.d < 1) return;
  ctx.save();
  ctx.beginPath();
  ctx.rect(box.x, box.y, box.w, box.h);
  ctx.clip();
  ctx.drawImage(pixelateRegion(source, r, cell, blocky), r.x, r.y, r.w, r.h);
  ctx.restore();
}

function drawMosaicBrush(ctx: CanvasRenderingContext2D, shape: Extract<Shape, { kind: 'mosaic-brush' }>, source: RenderSource): void {
  const grown = boundingBox(shape.points);
  const half = shape.width / 2;
  const box = snapToCells({ x: grown.x - half, y: grown.y - half, w: grown.w + shape.width, h: grown.h + shape.width }, shape.cell, source.bounds);
  if (box.w * source.d < 1 || box.h * source.d < 1) return;
  const mask = canvasOf(box.w * source.d, box.h * source.d);
  const mc = mask.getContext('2d')!;
  mc.setTransform(source.d, 0, 0, source.d, -box.x * source.d, -box.y * source.d);
  mc.lineCap = 'round';
  mc.lineJoin = 'round';
  mc.lineWidth = shape.width;
  mc.strokeStyle = '#000';
  strokeLine(mc, shape.points);
  mc.setTransform(1, 0, 0, 1, 0, 0);
  mc.globalCompositeOperation = 'source-in';
  mc.drawImage(pixelateRegion(source, box, shape.cell, true), 0, 0, mask.width, mask.height);
  ctx.drawImage(mask, box.x, box.y, box.w, box.h);
}

export function drawShape(ctx: CanvasRenderingContext2D, shape: Shape, source: RenderSource): void {
  ctx.save();
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  switch (shape.kind) {
    case 'rect':
      ctx.strokeStyle = shape.color;
      ctx.lineWidth = shape.width;
      ctx.strokeRect(shape.box.x, shape.box.y, shape.box.w, shape.box.h);
      break;
    case 'ellipse':
      ctx.strokeStyle = shape.color;
      ctx.lineWidth = shape.width;
      ctx.beginPath();
      ctx.ellipse(shape.box.x + shape.box.w / 2, shape.box.y + shape.box.h / 2, shape.box.w / 2, shape.box.h / 2, 0, 0, Math.PI * 2);
      ctx.stroke();
      break;
    case 'arrow': {
      const length = Math.hypot(shape.to.x - shape.from.x, shape.to.y - shape.from.y);
      if (length < 1) break;
      const head = Math.min(length, shape.width * 4.5 + 6);
      const angle = Math.atan2(shape.to.y - shape.from.y, shape.to.x - shape.from.x);
      const back = angle + Math.PI;
      ctx.strokeStyle = shape.color;
      ctx.fillStyle = shape.color;
      ctx.lineWidth = shape.width;
      strokeLine(ctx, [shape.from, { x: shape.to.x - Math.cos(angle) * head * 0.8, y: shape.to.y - Math.sin(angle) * head * 0.8 }]);
      ctx.beginPath();
      ctx.moveTo(shape.to.x, shape.to.y);
      ctx.lineTo(shape.to.x + Math.cos(back + 0.45) * head, shape.to.y + Math.sin(back + 0.45) * head);
      ctx.lineTo(shape.to.x + Math.cos(back - 0.45) * head, shape.to.y + Math.sin(back - 0.45) * head);
      ctx.closePath();
      ctx.fill();
      break;
    }
    case 'pen':
    case 'highlighter':
      ctx.strokeStyle = shape.color;
      ctx.lineWidth = shape.width;
      if (shape.kind === 'highlighter') {
        ctx.globalAlpha = 0.4;
        ctx.lineCap = 'butt';
      }
      strokeLine(ctx, shape.points);
      break;
    case 'mosaic-rect':
    case 'blur':
      drawPixelated(ctx, shape.box, shape.cell, shape.kind === 'mosaic-rect', source);
      break;
    case 'mosaic-brush':
      drawMosaicBrush(ctx, shape, source);
      break;
    case 'text': {
      ctx.font = `${shape.size}px ${TEXT_FONT}`;
      ctx.fillStyle = shape.color;
      ctx.textBaseline = 'alphabetic';
      const m = ctx.measureText('M');
      const line = shape.size * 1.25;
      const offset = (line - m.actualBoundingBoxAscent - m.actualBoundingBoxDescent) / 2 + m.actualBoundingBoxAscent;
      shape.text.split('\n').forEach((text, k) => ctx.fillText(text, shape.at.x, shape.at.y + k * line + offset));
      break;
    }
  }
  ctx.restore();
}
