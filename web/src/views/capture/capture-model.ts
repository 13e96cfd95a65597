// One capture window's editing state: the selection, the tool and its tier
// and colour, the shapes, and the gesture under way. Every window of a
// session holds the same state: each change is sent whole to the others
// (`sync`), and a received state replaces the window's own (`apply`). The
// component draws the model and feeds it pointer points in desktop units.
import {
  type CaptureScreen,
  clamp,
  devicePixel,
  type Point,
  type Rect,
  rectHolds,
  snapPoint,
  spanned,
  unionBounds,
} from './geometry';
import { COLOURS, followDraft, keepDraft, type Shape, startDraft, type Tier, type ToolName } from './shapes';

export type Handle = 'nw' | 'n' | 'ne' | 'e' | 'se' | 's' | 'sw' | 'w';
export const HANDLES: Handle[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

export interface CaptureState {
  selection: Rect | null;
  tool: ToolName | null;
  tier: Tier;
  color: string;
  shapes: Shape[];
  undone: Shape[];
  draft: Shape | null;
  creating: boolean;
  // A copy is on its way: every window shows its sign on its part of the
  // selection.
  copying: boolean;
}

type Gesture =
  | { mode: 'new'; origin: Point; claimed: boolean }
  | { mode: 'move'; origin: Point; start: Rect }
  | { mode: 'resize'; origin: Point; start: Rect; handle: Handle }
  | { mode: 'draw'; origin: Point }
  | { mode: 'text'; origin: Point };

// What a press landed on.
export type PressTarget = { handle: Handle } | 'body';

export class CaptureModel {
  readonly bounds: Rect;
  selection: Rect | null;
  tool: ToolName | null = null;
  tier: Tier = 1;
  color = COLOURS[0]!;
  shapes: Shape[] = [];
  undone: Shape[] = [];
  draft: Shape | null = null;
  gesture: Gesture | null = null;
  // Another window is drawing a new selection.
  otherCreating = false;
  copying = false;
  // The pointer's last point, and how far the arrow keys moved the cursor
  // from it since (every pointer point starts that again): the loupe and a
  // running gesture follow the two together.
  pointer: Point;
  nudge: Point = { x: 0, y: 0 };

  constructor(
    readonly screens: CaptureScreen[],
    readonly index: number,
    // Desktop units per CSS pixel of this window.
    public unit: number,
    selection: Rect | null = null,
  ) {
    this.bounds = unionBounds(screens);
    this.selection = selection;
    this.pointer = { x: this.screen.x, y: this.screen.y };
  }

  get screen(): CaptureScreen {
    return this.screens[this.index]!;
  }

  state(): CaptureState {
    return {
      selection: this.selection,
      tool: this.tool,
      tier: this.tier,
      color: this.color,
      shapes: this.shapes,
      undone: this.undone,
      draft: this.draft,
      creating: this.gesture?.mode === 'new',
      copying: this.copying,
    };
  }

  apply(state: CaptureState): void {
    this.selection = state.selection;
    this.tool = state.tool;
    this.tier = state.tier;
    this.color = state.color;
    this.shapes = state.shapes;
    this.undone = state.undone;
    this.draft = state.draft;
    this.otherCreating = state.creating;
    this.copying = state.copying === true;
  }

  // A client point of this window in desktop units, inside the union and on
  // a device pixel.
  pointOf(cx: number, cy: number): Point {
    const x = clamp(this.screen.x + cx * this.unit, this.bounds.x, this.bounds.x + this.bounds.w);
    const y = clamp(this.screen.y + cy * this.unit, this.bounds.y, this.bounds.y + this.bounds.h);
    return snapPoint(this.screens, { x, y });
  }

  // A point of the pointer: the arrow keys' nudge starts again from it.
  point(p: Point): void {
    this.pointer = p;
    this.nudge = { x: 0, y: 0 };
  }

  // The pointer point moved by the nudge, inside the union by one device
  // pixel at the pointer point.
  cursor(): Point {
    const b = this.bounds;
    const pixel = devicePixel(this.screens, this.pointer);
    return {
      x: clamp(this.pointer.x + this.nudge.x, b.x, b.x + b.w - pixel),
      y: clamp(this.pointer.y + this.nudge.y, b.y, b.y + b.h - pixel),
    };
  }

  // An arrow key while there is no selection to move, or during a gesture:
  // the cursor moves one device pixel and a running gesture follows it. The
  // nudge stops at the union's edge, so the way back takes no extra presses.
  nudgeCursor(dx: number, dy: number): void {
    const step = devicePixel(this.screens, this.pointer);
    this.nudge = { x: this.nudge.x + dx * step, y: this.nudge.y + dy * step };
    const at = this.cursor();
    this.nudge = { x: at.x - this.pointer.x, y: at.y - this.pointer.y };
    if (this.gesture) this.follow(at);
  }

  // Starts a gesture at a pointer point; answers whether it captures the pointer.
  press(p: Point, target: PressTarget): boolean {
    this.point(p);
    const sel = this.selection;
    if (!sel) {
      this.gesture = { mode: 'new', origin: this.cursor(), claimed: false };
      return true;
    }
    if (target !== 'body') {
      this.gesture = { mode: 'resize', origin: p, start: sel, handle: target.handle };
      return true;
    }
    if (!rectHolds(sel, p)) return false;
    if (this.tool === 'text') {
      this.gesture = { mode: 'text', origin: p };
      return false;
    }
    if (this.tool) {
      this.draft = startDraft(this.tool, this.tier, this.color, p, this.unit);
      this.gesture = { mode: 'draw', origin: p };
      return true;
    }
    this.gesture = { mode: 'move', origin: p, start: sel };
    return true;
  }

  follow(p: Point): void {
    const g = this.gesture;
    if (!g) return;
    if (g.mode === 'new') {
      if (!g.claimed && Math.hypot(p.x - g.origin.x, p.y - g.origin.y) < 4 * this.unit) return;
      g.claimed = true;
      this.selection = spanned(g.origin, p);
    } else if (g.mode === 'move') {
      const b = this.bounds;
      const corner = (x: number, y: number) => ({
        x: clamp(x, b.x, b.x + b.w - g.start.w),
        y: clamp(y, b.y, b.y + b.h - g.start.h),
      });
      const first = corner(g.start.x + p.x - g.origin.x, g.start.y + p.y - g.origin.y);
      const snapped = snapPoint(this.screens, first);
      const at = corner(snapped.x, snapped.y);
      this.selection = { x: at.x, y: at.y, w: g.start.w, h: g.start.h };
    } else if (g.mode === 'resize') {
      const b = this.bounds;
      const dx = p.x - g.origin.x;
      const dy = p.y - g.origin.y;
      let left = g.start.x;
      let top = g.start.y;
      let right = g.start.x + g.start.w;
      let bottom = g.start.y + g.start.h;
      if (g.handle.includes('w')) left = clamp(left + dx, b.x, b.x + b.w);
      if (g.handle.includes('e')) right = clamp(right + dx, b.x, b.x + b.w);
      if (g.handle.includes('n')) top = clamp(top + dy, b.y, b.y + b.h);
      if (g.handle.includes('s')) bottom = clamp(bottom + dy, b.y, b.y + b.h);
      this.selection = spanned({ x: left, y: top }, { x: right, y: bottom });
    } else if (g.mode === 'draw' && this.draft && this.selection) {
      this.draft = followDraft(this.draft, g.origin, p, this.selection);
    }
  }

  // Ends the gesture; answers where a text box opens, if one does.
  release(): Point | null {
    const g = this.gesture;
    this.gesture = null;
    if (!g) return null;
    if (g.mode === 'new') {
      const sel = this.selection;
      const d = this.screen.d;
      if (!g.claimed || !sel || sel.w * d < 2 || sel.h * d < 2) this.selection = null;
    } else if (g.mode === 'draw') {
      const draft = this.draft;
      this.draft = null;
      if (draft && keepDraft(draft)) this.commit(draft);
    } else if (g.mode === 'text') {
      if (this.selection && rectHolds(this.selection, g.origin)) return g.origin;
    }
    return null;
  }

  commit(shape: Shape): void {
    this.shapes = [...this.shapes, shape];
    this.undone = [];
  }

  undo(): void {
    const last = this.shapes.at(-1);
    if (!last) return;
    this.shapes = this.shapes.slice(0, -1);
    this.undone = [...this.undone, last];
  }

  redo(): void {
    const last = this.undone.at(-1);
    if (!last) return;
    this.undone = this.undone.slice(0, -1);
    this.shapes = [...this.shapes, last];
  }

  chooseTool(tool: ToolName): void {
    this.tool = this.tool === tool ? null : tool;
  }

  fullScreen(): void {
    const s = this.screen;
    this.selection = { x: s.x, y: s.y, w: s.w, h: s.h };
  }

  // An arrow key moves the selection by one device pixel at its corner.
  nudgeSelection(dx: number, dy: number): void {
    const sel = this.selection;
    if (!sel) return;
    const step = devicePixel(this.screens, sel);
    const b = this.bounds;
    this.selection = {
      ...sel,
      x: clamp(sel.x + dx * step, b.x, b.x + b.w - sel.w),
      y: clamp(sel.y + dy * step, b.y, b.y + b.h - sel.h),
    };
  }
}
