import { describe, expect, it } from 'vitest';
import { growBox, maskRects, type Rect } from './cloud';

// A mask drawn as text rows: '#' covered, anything else not.
const fromRows = (rows: string[]) => ({
  covered: (x: number, y: number) => rows[y]![x] === '#',
  width: rows[0]!.length,
  height: rows.length,
});

describe('cloud region', () => {
  const table: { name: string; rows: string[]; rects: Rect[] }[] = [
    { name: 'equal runs merge downwards', rows: ['.##.', '.##.', '####'], rects: [[1, 0, 3, 2], [0, 2, 4, 3]] },
    { name: 'a hole inside a row is ignored', rows: ['#..#', '####'], rects: [[0, 0, 4, 2]] },
    { name: 'an empty row breaks a rectangle', rows: ['.#.', '...', '.#.'], rects: [[1, 0, 2, 1], [1, 2, 2, 3]] },
    { name: 'nothing covered gives no rectangle', rows: ['...', '...'], rects: [] },
  ];
  it.each(table)('$name', ({ rows, rects }) => {
    const mask = fromRows(rows);
    expect(maskRects(mask.covered, mask.width, mask.height)).toEqual(rects);
  });

  it('grows a box outwards in physical pixels and clips it to the window', () => {
    const window = { width: 200, height: 100 };
    expect(growBox({ left: 10.2, top: 20, right: 30.1, bottom: 40 }, 2, 1.5, window)).toEqual([12, 27, 49, 63]);
    expect(growBox({ left: 150, top: 80, right: 190, bottom: 99 }, 16, 1, window)).toEqual([134, 64, 200, 100]);
    expect(growBox({ left: 300, top: 0, right: 320, bottom: 10 }, 16, 1, window)).toBeNull();
  });
});
