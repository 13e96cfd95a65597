// The capture windows' coordinates. Every selection, shape and point is held
// in desktop units, the space of the displays' positions; each display has
// its picture's density `d` (device pixels per desktop unit), and each
// window converts its CSS pixels by D (desktop units per CSS pixel).
// Pure functions; the view and the output rendering share them.

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface CaptureScreen extends Rect {
  // The picture's size in pixels and its density (pw ÷ w).
  pw: number;
  ph: number;
  d: number;
}

export class LayoutError extends Error {
  constructor() {
    super('Invalid screen layout');
  }
}

// "x,y,w,h,pw,ph" per display, joined with "_"; the entry at `screen` must
// exist and every size be above 0.
export function parseScreens(text: string, screen: number): CaptureScreen[] {
  const screens = text.split('_').map((entry) => {
    const numbers = entry.split(',').map((part) => (part.trim() === '' ? NaN : Number(part)));
    if (numbers.length !== 6 || numbers.some((n) => !Number.isFinite(n))) throw new LayoutError();
    const [x, y, w, h, pw, ph] = numbers as [number, number, number, number, number, number];
    if (w <= 0 || h <= 0 || pw <= 0 || ph <= 0) throw new LayoutError();
    return { x, y, w, h, pw, ph, d: pw / w };
  });
  if (!Number.isInteger(screen) || screen < 0 || screen >= screens.length) throw new LayoutError();
  return screens;
}

export function unionBounds(screens: Rect[]): Rect {
  const left = Math.min(...screens.map((s) => s.x));
  const top = Math.min(...screens.map((s) => s.y));
  const right = Math.max(...screens.map((s) => s.x + s.w));
  const bottom = Math.max(...screens.map((s) => s.y + s.h));
  return { x: left, y: top, w: right - left, h: bottom - top };
}

// Four finite numbers with a positive size, wholly inside the bounds.
export function parseSelection(text: string | null, bounds: Rect): Rect | null {
  if (!text) return null;
  const numbers = text.split(',').map((part) => (part.trim() === '' ? NaN : Number(part)));
  if (numbers.length !== 4 || numbers.some((n) => !Number.isFinite(n))) return null;
  const [x, y, w, h] = numbers as [number, number, number, number];
  if (w <= 0 || h <= 0) return null;
  if (x < bounds.x || y < bounds.y || x + w > bounds.x + bounds.w || y + h > bounds.y + bounds.h) return null;
  return { x, y, w, h };
}

// Half-open: left and top edges in, right and bottom out.
export function screenHolds(s: Rect, p: Point): boolean {
  return p.x >= s.x && p.x < s.x + s.w && p.y >= s.y && p.y < s.y + s.h;
}

// All four edges in.
export function rectHolds(r: Rect, p: Point): boolean {
  return p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;
}

// The overlap, only when it has a positive width and height.
export function intersect(a: Rect, b: Rect): Rect | null {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const right = Math.min(a.x + a.w, b.x + b.w);
  const bottom = Math.min(a.y + a.h, b.y + b.h);
  if (right <= x || bottom <= y) return null;
  return { x, y, w: right - x, h: bottom - y };
}

function distance(s: Rect, p: Point): number {
  const dx = Math.max(s.x - p.x, 0, p.x - (s.x + s.w));
  const dy = Math.max(s.y - p.y, 0, p.y - (s.y + s.h));
  return Math.hypot(dx, dy);
}

// The first screen holding the point, else the nearest (the first of equals).
export function screenAt<S extends Rect>(screens: S[], p: Point): S {
  const holding = screens.find((s) => screenHolds(s, p));
  if (holding) return holding;
  let best = screens[0]!;
  for (const s of screens) if (distance(s, p) < distance(best, p)) best = s;
  return best;
}

// The point moved onto a device pixel of its screen.
export function snapPoint(screens: CaptureScreen[], p: Point): Point {
  const s = screenAt(screens, p);
  return { x: s.x + Math.round((p.x - s.x) * s.d) / s.d, y: s.y + Math.round((p.y - s.y) * s.d) / s.d };
}

export function devicePixel(screens: CaptureScreen[], p: Point): number {
  return 1 / screenAt(screens, p).d;
}

// The highest density among the screens the rectangle touches; of all
// screens when it touches none.
export function outputDensity(screens: CaptureScreen[], r: Rect): number {
  const touching = screens.filter((s) => intersect(s, r));
  return Math.max(...(touching.length ? touching : screens).map((s) => s.d));
}

// The screen holding the selection's bottom-right corner (right and bottom
// edges in), else the one with the largest share (the first of equals).
export function ownerScreen(screens: Rect[], sel: Rect): number {
  const right = sel.x + sel.w;
  const bottom = sel.y + sel.h;
  const holding = screens.findIndex((s) => s.x < right && right <= s.x + s.w && s.y < bottom && bottom <= s.y + s.h);
  if (holding >= 0) return holding;
  let best = 0;
  let bestArea = -1;
  screens.forEach((s, i) => {
    const part = intersect(s, sel);
    const area = part ? part.w * part.h : 0;
    if (area > bestArea) {
      bestArea = area;
      best = i;
    }
  });
  return best;
}

export function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), high);
}

// The rectangle spanned by two points.
export function spanned(a: Point, b: Point): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(b.x - a.x), h: Math.abs(b.y - a.y) };
}

// Where the size label goes, in CSS pixels of the window.
// Above the selection's top-left corner when there is room and the toolbar
// does not stand there (`bar`, the toolbar's box, when it is shown), else
// inside that corner: the toolbar would otherwise cover the label.
export function labelPlace(n: Rect, label: { w: number; h: number }, win: { w: number; h: number }, bar?: Rect | null): Point {
  const fit = (at: Point) => ({ x: clamp(at.x, 0, win.w - label.w), y: clamp(at.y, 0, win.h - label.h) });
  if (n.y >= 28) {
    const above = fit({ x: n.x, y: n.y - 4.5 - label.h });
    if (!bar || !intersect({ ...above, ...label }, bar)) return above;
  }
  return fit({ x: n.x + 7.5, y: n.y + 7.5 });
}

// Where the toolbar goes: under the selection's right edge, else above it,
// else inside its bottom edge.
export function toolbarPlace(n: Rect, bar: { w: number; h: number }, win: { w: number; h: number }): Point {
  const x = clamp(n.x + n.w - bar.w, 8, Math.max(8, win.w - bar.w - 8));
  let y = n.y + n.h + 8;
  if (y + bar.h > win.h - 8) {
    y = n.y - bar.h - 8;
    if (y < 8) y = Math.max(8, Math.min(n.y + n.h, win.h) - bar.h - 8);
  }
  return { x, y };
}
