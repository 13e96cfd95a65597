// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { invoke } from '../../bridge';
import { backingSize, createFitter, growBox, maskRects, placeRects, readMask, type Rect, type Region } from './cloud';
import { settle } from '../../testing/settle';

vi.mock('../../bridge', () => ({ invoke: vi.fn(), inShell: () => false }));

// A matte drawn as text rows, as RGBA pixels: '#' red 255, '+' red 1 (the
// faintest edge of a stretched picture still counts), '.' red 0 but opaque
// (only red decides).
function matte(rows: string[]): { pixels: Uint8ClampedArray; width: number; height: number } {
  const width = rows[0]!.length;
  const pixels = new Uint8ClampedArray(width * rows.length * 4);
  rows.forEach((row, y) =>
    [...row].forEach((cell, x) => {
      const at = (y * width + x) * 4;
      pixels[at] = cell === '#' ? 255 : cell === '+' ? 1 : 0;
      pixels[at + 3] = 255;
    }),
  );
  return { pixels, width, height: rows.length };
}

describe('cloud mask into rectangles', () => {
  const table: { name: string; rows: string[]; rects: Rect[] }[] = [
    { name: 'equal runs merge downwards', rows: ['.##.', '.##.', '####'], rects: [[1, 0, 3, 2], [0, 2, 4, 3]] },
    { name: 'a hole inside a row is ignored', rows: ['#..#', '####'], rects: [[0, 0, 4, 2]] },
    { name: 'an empty row breaks a rectangle', rows: ['.#.', '...', '.#.'], rects: [[1, 0, 2, 1], [1, 2, 2, 3]] },
    { name: 'a faint edge counts, only red decides', rows: ['+..#', '.##.'], rects: [[0, 0, 4, 1], [1, 1, 3, 2]] },
    { name: 'a run reaching both edges', rows: ['####', '####'], rects: [[0, 0, 4, 2]] },
    { name: 'nothing covered gives no rectangle', rows: ['...', '...'], rects: [] },
    {
      name: 'two blobs in one row make one run (no sliver between them)',
      rows: ['.#..#.', '.##.#.', '.####.', '######'],
      rects: [[1, 0, 5, 3], [0, 3, 6, 4]],
    },
  ];
  it.each(table)('$name', ({ rows, rects }) => {
    const m = matte(rows);
    expect(maskRects(m.pixels, m.width, m.height)).toEqual(rects);
  });

  it('places the rectangles at the frame and clips them to the window, dropping the empty ones', () => {
    const size = { width: 100, height: 50 };
    const rects: Rect[] = [
      [0, 0, 10, 10],
      [95, 40, 120, 60],
      [200, 0, 210, 10],
    ];
    expect(placeRects(rects, -5, 5, size)).toEqual([
      [0, 5, 5, 15],
      [90, 45, 100, 50],
    ]);
    expect(placeRects(rects, 0, 0, size)).toEqual([
      [0, 0, 10, 10],
      [95, 40, 100, 50],
    ]);
  });

  it('grows a box outwards in physical pixels and clips it to the window', () => {
    const window = { width: 200, height: 100 };
    expect(growBox({ left: 10.2, top: 20, right: 30.1, bottom: 40 }, 2, 1.5, window)).toEqual([12, 27, 49, 63]);
    expect(growBox({ left: 150, top: 80, right: 190, bottom: 99 }, 16, 1, window)).toEqual([134, 64, 200, 100]);
    expect(growBox({ left: 300, top: 0, right: 320, bottom: 10 }, 16, 1, window)).toBeNull();
  });
});

// The reading canvas has the window's size (several MB of pixels at a high
// ratio): it is emptied once read, and when it cannot be read, instead of
// whenever it happens to be collected.
describe('reading the silhouette', () => {
  it.each([
    { name: 'read', context: true, read: [[1, 0, 3, 2]] as Rect[] | string },
    { name: 'no 2D context', context: false, read: 'no 2D canvas' },
  ])('$name: the canvas is emptied after', ({ context, read }) => {
    const m = matte(['.##.', '.##.']);
    const canvases: HTMLCanvasElement[] = [];
    const create = document.createElement.bind(document);
    vi.spyOn(document, 'createElement').mockImplementation(((tag: string) => {
      const element = create(tag);
      if (tag !== 'canvas') return element;
      const canvas = element as HTMLCanvasElement;
      canvases.push(canvas);
      const drawn = { drawImage: () => {}, getImageData: () => ({ data: m.pixels }) };
      vi.spyOn(canvas, 'getContext').mockReturnValue((context ? drawn : null) as never);
      return canvas;
    }) as typeof document.createElement);
    const sizes: number[][] = [];
    const picture = document.createElement('img');
    let got: Rect[] | string;
    try {
      got = readMask(picture, m.width, m.height);
    } catch (error) {
      got = (error as Error).message;
    }
    for (const canvas of canvases) sizes.push([canvas.width, canvas.height]);
    vi.restoreAllMocks();
    expect(got).toEqual(read);
    expect(sizes).toEqual([[0, 0]]);
  });
});

describe('the sky canvas backing store', () => {
  it('holds at most the clip picture, its aspect kept', () => {
    const table: { name: string; box: [number, number]; want: [number, number] }[] = [
      { name: 'the frame at ratio 1', box: [720, 880], want: [576, 704] },
      { name: 'the frame at ratio 2', box: [1440, 1760], want: [576, 704] },
      { name: 'the frame at ratio 1.5', box: [1080, 1320], want: [576, 704] },
      { name: 'a box smaller than the picture stays', box: [360, 440], want: [360, 440] },
      { name: 'the picture exactly', box: [576, 704], want: [576, 704] },
      { name: 'a wide box is held by its width', box: [1152, 704], want: [576, 352] },
      { name: 'a tall box is held by its height', box: [576, 1408], want: [288, 704] },
      { name: 'a sliver keeps a pixel', box: [5000, 1], want: [576, 1] },
    ];
    for (const c of table) {
      const size = backingSize(...c.box);
      expect([size.width, size.height], c.name).toEqual(c.want);
    }
  });
});

describe('fits one at a time', () => {
  // Each fit waits until the test answers it; `sent` holds the rectangles
  // of every fit in the order they reached the core.
  function core() {
    const sent: Rect[][] = [];
    const answers: (() => void)[] = [];
    vi.mocked(invoke).mockImplementation(((_: string, args: { rects: Rect[] }) => {
      sent.push(args.rects);
      return new Promise<void>((resolve) => answers.push(resolve));
    }) as typeof invoke);
    const answer = async () => {
      answers.shift()!();
      await settle();
    };
    return { sent, answer };
  }
  const region = (left: number): Region => ({ rects: [[left, 0, left + 1, 1]], ratio: 1, cut: 'kept' });

  it('reads the region again after the running fit when asked meanwhile, and answers every caller after it', async () => {
    const { sent, answer } = core();
    let left = 1;
    const fit = createFitter(() => region(left));
    const done: string[] = [];
    void fit().then(() => done.push('first'));
    await settle();
    left = 2;
    void fit().then(() => done.push('second'));
    left = 3;
    void fit().then(() => done.push('third'));
    await answer();
    expect(done).toEqual([]);
    await answer();
    expect(sent).toEqual([[[1, 0, 2, 1]], [[3, 0, 4, 1]]]);
    expect(done).toEqual(['first', 'second', 'third']);
    void fit();
    await settle();
    expect(sent).toHaveLength(3);
  });

  it('sends nothing while there is no region, and is free for the next fit', async () => {
    const { sent } = core();
    let known: Region | null = null;
    const fit = createFitter(() => known);
    await fit();
    expect(sent).toEqual([]);
    known = region(5);
    void fit();
    await settle();
    expect(sent).toEqual([[[5, 0, 6, 1]]]);
  });
});
