// @vitest-environment happy-dom
// The hit shape's pieces: growing the opaque mask, merging its row runs,
// mapping cells to page pixels, and the element rectangles of a page
// (happy-dom lays nothing out, so each element's box comes from a
// `data-box` attribute).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell, type FakeShell } from '../testing/fake-shell';
import { settle } from '../testing/settle';
import { cellsToPage, CLIP_SAMPLE_MS, dilateMask, domRects, hitReadGate, opaqueMask, petHitShape, POINTER_OUT_MS, runRects, shapeRects, type ReadStep, type Rect } from './hit-shape';

// A mask from rows of '#' and '.'.
function mask(rows: string[]): [Uint8Array, number, number] {
  const width = rows[0]!.length;
  return [Uint8Array.from(rows.join('').split(''), (c) => (c === '#' ? 1 : 0)), width, rows.length];
}

const show = (m: Uint8Array, width: number) =>
  Array.from({ length: m.length / width }, (_, y) => [...m.slice(y * width, (y + 1) * width)].map((v) => (v ? '#' : '.')).join(''));

describe('dilateMask', () => {
  it('grows each cell into a 3 by 3 square, cut at the edges', () => {
    const [m, w, h] = mask(['.....', '..#..', '.....', '.....', '#....']);
    expect(show(dilateMask(m, w, h), w)).toEqual(['.###.', '.###.', '.###.', '##...', '##...']);
  });
});

describe('runRects', () => {
  const cases: { name: string; rows: string[]; want: Rect[] }[] = [
    { name: 'a solid block is one rectangle', rows: ['.##.', '.##.', '.##.'], want: [[1, 0, 3, 3]] },
    { name: 'a changing run starts a new rectangle', rows: ['.##.', '###.', '###.'], want: [[1, 0, 3, 1], [0, 1, 3, 3]] },
    { name: 'two runs in a row', rows: ['#.#', '#.#'], want: [[0, 0, 1, 2], [2, 0, 3, 2]] },
    { name: 'a gap row ends the rectangle', rows: ['##', '..', '##'], want: [[0, 0, 2, 1], [0, 2, 2, 3]] },
    { name: 'an empty mask has none', rows: ['...'], want: [] },
  ];
  for (const c of cases) it(c.name, () => expect(runRects(...mask(c.rows))).toEqual(c.want));
});

describe('from read-back to page', () => {
  it('reads rows bottom first and keeps alpha above 32', () => {
    // Two rows of two pixels, bottom row first: alphas 255, 32 | 33, 0.
    const pixels = new Uint8Array([0, 0, 0, 255, 0, 0, 0, 32, 0, 0, 0, 33, 0, 0, 0, 0]);
    expect(show(opaqueMask(pixels, 2, 2), 2)).toEqual(['#.', '#.']);
  });
  it('maps cells through the canvas box, rounding outwards', () => {
    const box = { left: 240, top: 0.5, width: 300, height: 450 };
    expect(cellsToPage([[1, 2, 3, 4]], box, 50, 75)).toEqual([[246, 12, 258, 25]]);
  });
  it('sends the whole window instead of more than 4 rectangles per row of it', () => {
    const many: Rect[] = Array.from({ length: 41 }, (_, i) => [0, i % 10, 1, (i % 10) + 1]);
    expect(shapeRects(many, 20, 10)).toEqual([[0, 0, 20, 10]]);
    expect(shapeRects(many.slice(0, 40), 20, 10)).toHaveLength(40);
    expect(shapeRects([[-5, -5, 30, 3], [25, 0, 30, 5]], 20, 10)).toEqual([[0, 0, 20, 3]]);
  });
});

describe('when her shape is read back', () => {
  // Each step at a time in ms from the page's start: a drawn frame (`new`:
  // a changed picture, `same`: a redraw of it) and what the gate answers,
  // or the pointer coming near / going, or a change that warms it.
  type Step = [number, 'new' | 'same', ReadStep] | [number, 'near' | 'far' | 'warm'];
  const cases: { name: string; steps: Step[] }[] = [
    {
      name: 'reads a changed frame in the warm period, at most every 400 ms, then nothing while the pointer is away',
      steps: [[0, 'new', 'read'], [100, 'new', 'later'], [400, 'new', 'read'], [2400, 'new', 'read'], [2600, 'new', 'skip'], [9000, 'new', 'skip']],
    },
    {
      name: 'reads a frame only when it changed since the last read',
      steps: [[0, 'new', 'read'], [3000, 'near'], [3000, 'same', 'skip'], [3500, 'same', 'skip'], [3600, 'new', 'read'], [3700, 'same', 'skip']],
    },
    {
      name: 'near the pointer reads every 150 ms, a frame skipped in between still owed',
      steps: [[0, 'new', 'read'], [3000, 'near'], [3000, 'new', 'read'], [3067, 'new', 'later'], [3134, 'same', 'later'], [3150, 'same', 'read'], [3200, 'same', 'skip']],
    },
    {
      name: 'a frame that changed while the pointer was away is read when it comes near',
      steps: [[0, 'new', 'read'], [5000, 'new', 'skip'], [6000, 'near'], [6000, 'same', 'read'], [6100, 'far'], [6400, 'new', 'skip']],
    },
    {
      name: 'a move of her box reads the same picture again at once',
      steps: [[0, 'new', 'read'], [5000, 'warm'], [5000, 'same', 'read'], [5100, 'new', 'later'], [5400, 'same', 'read'], [7600, 'new', 'skip']],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const gate = hitReadGate(0);
      for (const [at, what, want] of c.steps) {
        if (what === 'near' || what === 'far') gate.setNear(what === 'near');
        else if (what === 'warm') gate.warm(at);
        else expect([at, gate.drawn(what === 'new', at)]).toEqual([at, want]);
      }
    });
  }

  it('asks for a draw when a read is owed and due, and says how long until it is', () => {
    const gate = hitReadGate(0);
    expect(gate.drawn(true, 0)).toBe('read');
    gate.setNear(true);
    expect(gate.due(200)).toBe(false); // the picture read is still the one drawn
    expect(gate.drawn(true, 250)).toBe('read');
    expect(gate.drawn(true, 300)).toBe('later');
    expect(gate.wait(300)).toBe(100);
    expect(gate.due(399)).toBe(false);
    expect(gate.due(400)).toBe(true);
    gate.setNear(false);
    expect(gate.due(5000)).toBe(false);
  });
});

describe('domRects', () => {
  let root: HTMLElement;
  beforeEach(() => {
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const [l = 0, t = 0, r = 0, b = 0] = (this.getAttribute('data-box') ?? '0 0 0 0').split(' ').map(Number);
      return { left: l, top: t, right: r, bottom: b, width: r - l, height: b - t, x: l, y: t, toJSON() {} } as DOMRect;
    });
    root = document.createElement('div');
    document.body.append(root);
  });
  afterEach(() => {
    root.remove();
    vi.restoreAllMocks();
  });

  const build = (markup: [string, string, string?][]) => {
    // Each entry: parent selector ('' for the root), box, inline style.
    markup.forEach(([parent, box, style = ''], i) => {
      const e = document.createElement('div');
      e.id = `e${i}`;
      e.setAttribute('data-box', box);
      e.setAttribute('style', style);
      (parent ? root.querySelector(parent)! : root).append(e);
    });
  };

  const cases: { name: string; markup: [string, string, string?][]; want: Rect[] }[] = [
    {
      name: 'a button inside a panel adds nothing; one sticking out by 2 px does',
      markup: [['', '10 10 100 100'], ['#e0', '20 20 50 50'], ['#e0', '60 60 102 90']],
      want: [[10, 10, 100, 100], [60, 60, 102, 90]],
    },
    {
      name: 'a scrolling list counts once, cut to what shows',
      markup: [['', '0 100 80 160', 'overflow-y: auto'], ['#e0', '0 100 80 400']],
      want: [[0, 100, 80, 160]],
    },
    {
      name: 'a clipped-away element and its children add nothing',
      markup: [['', '0 0 0 0', 'overflow-x: hidden'], ['#e0', '0 100 80 400']],
      want: [],
    },
    {
      name: 'pointer events none add nothing, but children that take the pointer do',
      markup: [['', '0 0 200 200', 'pointer-events: none'], ['#e0', '5.5 5.5 20.2 20.2', 'pointer-events: auto']],
      want: [[5, 5, 21, 21]],
    },
    {
      name: 'hidden and undisplayed elements are skipped with their children',
      markup: [['', '0 0 10 10', 'display: none'], ['#e0', '0 0 5 5']],
      want: [],
    },
    {
      name: 'boxes are cut to the window',
      markup: [['', '-20 290 50 400']],
      want: [[0, 290, 50, 300]],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      build(c.markup);
      expect(domRects(root, null, 400, 300)).toEqual(c.want);
    });
  }

  it('leaves out the given element and its subtree', () => {
    build([['', '0 0 50 50'], ['', '60 0 90 50'], ['#e1', '60 0 95 40']]);
    expect(domRects(root, root.querySelector('#e1'), 400, 300)).toEqual([[0, 0, 50, 50]]);
    root.querySelector('#e0')!.setAttribute('hidden', '');
    expect(domRects(root, null, 400, 300)).toEqual([[60, 0, 90, 50], [60, 0, 95, 40]]);
  });
});

describe('the pet reporter', () => {
  let shell: FakeShell;
  beforeEach(() => {
    vi.useFakeTimers();
    shell = installFakeShell();
  });
  afterEach(() => {
    removeFakeShell();
    vi.useRealTimers();
  });

  const reporter = async () => {
    const stage = document.createElement('div');
    const canvas = document.createElement('canvas');
    stage.append(canvas);
    document.body.append(stage);
    const redraws: number[] = [];
    const pointer: boolean[] = [];
    const started = performance.now();
    const shape = petHitShape(stage, canvas, () => redraws.push(performance.now() - started), (inside) => pointer.push(inside));
    await settle(2);
    return { stage, shape, redraws, pointer, started };
  };

  it('reads her shape again 450 ms after her clip changed, the last change counting', async () => {
    const r = await reporter();
    r.shape.sampleClip();
    await vi.advanceTimersByTimeAsync(200);
    r.shape.sampleClip();
    await vi.advanceTimersByTimeAsync(CLIP_SAMPLE_MS - 1);
    expect(r.redraws).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.redraws).toEqual([200 + CLIP_SAMPLE_MS]);
    r.shape.dispose();
    r.stage.remove();
  });

  it('treats the pointer as gone only 1,500 ms after the core said it left', async () => {
    const r = await reporter();
    const inside = () => r.stage.classList.contains('is-pointer-in');
    shell.emit('pet-pointer', true);
    expect([inside(), r.pointer]).toEqual([true, [true]]);
    // Out and back within the grace: in throughout, nothing told.
    shell.emit('pet-pointer', false);
    await vi.advanceTimersByTimeAsync(POINTER_OUT_MS - 1);
    shell.emit('pet-pointer', true);
    await vi.advanceTimersByTimeAsync(POINTER_OUT_MS);
    expect([inside(), r.pointer]).toEqual([true, [true]]);
    shell.emit('pet-pointer', false);
    await vi.advanceTimersByTimeAsync(POINTER_OUT_MS - 1);
    expect(inside()).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect([inside(), r.pointer]).toEqual([false, [true, false]]);
    r.shape.dispose();
    r.stage.remove();
  });
});
