// One capture window's editing: the selection gestures, drafts and their
// commit, undo and redo, and the state the windows exchange.
import { describe, expect, it } from 'vitest';
import { CaptureModel } from './capture-model';
import { parseScreens } from './geometry';

const screens = parseScreens('0,0,1920,1080,1920,1080_1920,0,1280,1024,2560,2048', 0);
const model = (selection: { x: number; y: number; w: number; h: number } | null = null) =>
  new CaptureModel(screens, 0, 1, selection);

describe('selection gestures', () => {
  it.each([
    ['a short press', { x: 102, y: 101 }, null],
    ['a drag one device pixel high', { x: 300, y: 101 }, null],
    ['a drag', { x: 300, y: 200 }, { x: 100, y: 100, w: 200, h: 100 }],
  ])('%s', (_name, to, want) => {
    const m = model();
    expect(m.press({ x: 100, y: 100 }, 'body')).toBe(true);
    m.follow(to);
    expect(m.state().creating).toBe(true);
    m.release();
    expect(m.selection).toEqual(want);
    expect(m.state().creating).toBe(false);
  });

  it('moves inside the union and resizes past the opposite edge', () => {
    const m = model({ x: 100, y: 100, w: 200, h: 100 });
    m.press({ x: 150, y: 150 }, 'body');
    m.follow({ x: 5000, y: -400 });
    m.release();
    expect(m.selection).toEqual({ x: 3000, y: 0, w: 200, h: 100 });
    m.press({ x: 3000, y: 0 }, { handle: 'nw' });
    m.follow({ x: 3300, y: 50 });
    m.release();
    expect(m.selection).toEqual({ x: 3200, y: 50, w: 0, h: 50 });
  });

  // Screen 0 has density 1, screen 1 (from x 1920) density 2: a key steps
  // one device pixel at the pointer point, and stops at the union's edge.
  it.each([
    ['right twice and down on density 1', { x: 100, y: 100 }, [[1, 0], [1, 0], [0, 1]], { x: 102, y: 101 }],
    ['left on density 2', { x: 2000, y: 100 }, [[-1, 0]], { x: 1999.5, y: 100 }],
    ['past the union edge and back', { x: 3199, y: 0 }, [[1, 0], [1, 0], [0, -1], [-1, 0]], { x: 3199, y: 0 }],
  ] as const)('an arrow key steps the cursor: %s', (_name, at, keys, want) => {
    const m = model();
    m.point(at);
    for (const [dx, dy] of keys) m.nudgeCursor(dx, dy);
    expect(m.cursor()).toEqual(want);
    m.point(at);
    expect(m.cursor()).toEqual(at);
  });

  it('a new selection under way follows the arrow keys', () => {
    const m = model();
    m.press({ x: 100, y: 100 }, 'body');
    m.follow({ x: 300, y: 200 });
    m.point({ x: 300, y: 200 });
    m.nudgeCursor(1, 0);
    m.nudgeCursor(0, 1);
    m.release();
    expect(m.selection).toEqual({ x: 100, y: 100, w: 201, h: 101 });
  });

  it('presses outside a selection do nothing', () => {
    const m = model({ x: 100, y: 100, w: 200, h: 100 });
    expect(m.press({ x: 500, y: 500 }, 'body')).toBe(false);
    expect(m.gesture).toBeNull();
  });
});

describe('drafts and shapes', () => {
  it('clamps a drawn box to the selection and drops one under 2 units', () => {
    const m = model({ x: 100, y: 100, w: 200, h: 100 });
    m.chooseTool('rect');
    m.press({ x: 150, y: 150 }, 'body');
    m.follow({ x: 900, y: 900 });
    expect(m.state().draft).toMatchObject({ kind: 'rect', box: { x: 150, y: 150, w: 150, h: 50 }, width: 4 });
    m.release();
    expect(m.shapes).toHaveLength(1);
    m.press({ x: 150, y: 150 }, 'body');
    m.follow({ x: 151, y: 151 });
    m.release();
    expect(m.shapes).toHaveLength(1);
  });

  it('keeps a pen click as a dot, and a new shape clears redo', () => {
    const m = model({ x: 100, y: 100, w: 200, h: 100 });
    m.chooseTool('pen');
    m.press({ x: 150, y: 150 }, 'body');
    m.release();
    m.press({ x: 160, y: 150 }, 'body');
    m.follow({ x: 170, y: 160 });
    m.release();
    expect(m.shapes.map((s) => s.kind)).toEqual(['pen', 'pen']);
    m.undo();
    expect(m.undone).toHaveLength(1);
    m.press({ x: 180, y: 150 }, 'body');
    m.release();
    expect(m.undone).toHaveLength(0);
    expect(m.shapes).toHaveLength(2);
  });

  it('choosing the tool again leaves none, and the text tool opens a box on release', () => {
    const m = model({ x: 100, y: 100, w: 200, h: 100 });
    m.chooseTool('text');
    expect(m.press({ x: 120, y: 120 }, 'body')).toBe(false);
    expect(m.release()).toEqual({ x: 120, y: 120 });
    m.chooseTool('text');
    expect(m.tool).toBeNull();
    expect(m.press({ x: 120, y: 120 }, 'body')).toBe(true);
    expect(m.gesture?.mode).toBe('move');
  });

  it('takes a received state whole', () => {
    const a = model({ x: 100, y: 100, w: 200, h: 100 });
    a.chooseTool('arrow');
    a.press({ x: 120, y: 120 }, 'body');
    a.follow({ x: 200, y: 150 });
    const b = model();
    b.apply({ ...a.state(), creating: true });
    expect(b.selection).toEqual(a.selection);
    expect(b.draft).toEqual(a.draft);
    expect(b.otherCreating).toBe(true);
  });
});
