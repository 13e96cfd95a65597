// Which turns the thread keeps in the page, and the heights it counts for
// the rest.
import { describe, expect, it } from 'vitest';
import { FIRST_ESTIMATE_PX, TurnHeights, turnAt, turnSpan, turnTops } from './chat-span';

// 100 turns of 100 px: the list is 10,000 px high.
const even = turnTops(Array.from({ length: 100 }, () => 100));

describe('turnSpan', () => {
  it.each([
    // name, top, height, at bottom, margin, [from, to, before, after]
    ['the view at the top', 0, 500, false, 200, [0, 8, 0, 9200]],
    ['the view in the middle', 5000, 500, false, 200, [48, 58, 4800, 4200]],
    ['a view between turns keeps both halves', 5050, 500, false, 0, [50, 56, 5000, 4400]],
    ['at the bottom the list end rules, not the top read', 0, 500, true, 200, [93, 100, 9300, 0]],
    ['a view past the end keeps the last turn', 20000, 500, false, 200, [99, 100, 9900, 0]],
    ['a view above the list starts at the first turn', -300, 500, false, 0, [0, 3, 0, 9700]],
  ] as const)('%s', (_name, top, height, atBottom, margin, [from, to, before, after]) => {
    expect(turnSpan(even, top, height, atBottom, margin)).toEqual({ from, to, before, after });
  });

  it('keeps the same number of turns in the page for 20 and for 2,000 turns', () => {
    const span = (count: number) => {
      const s = turnSpan(turnTops(Array.from({ length: count }, () => 80)), 0, 560, true);
      return s.to - s.from;
    };
    expect(span(2000)).toBe(span(40));
    expect(span(2000)).toBeLessThan(30);
  });

  it('counts before, in and after the page to the whole height with uneven turns', () => {
    const sizes = [30, 250, 40, 90, 600, 20, 55];
    const tops = turnTops(sizes);
    const s = turnSpan(tops, 300, 100, false, 50);
    const inPage = sizes.slice(s.from, s.to).reduce((a, b) => a + b, 0);
    expect(s.before + inPage + s.after).toBe(1085);
    expect([s.from, s.to]).toEqual([1, 5]);
  });

  it('has nothing to show for no turns', () => {
    expect(turnSpan(turnTops([]), 0, 500, true)).toEqual({ from: 0, to: 0, before: 0, after: 0 });
    expect(turnAt(turnTops([]), 40)).toBe(0);
  });
});

describe('TurnHeights', () => {
  it('counts unmeasured turns as the mean of the measured ones', () => {
    const heights = new TurnHeights();
    expect(heights.sizes(['a', 'b'])).toEqual([FIRST_ESTIMATE_PX, FIRST_ESTIMATE_PX]);
    expect(heights.set('a', 100)).toBe(true);
    expect(heights.set('b', 50)).toBe(true);
    expect(heights.sizes(['a', 'x', 'b'])).toEqual([100, 75, 50]);
    // Remeasured: the mean follows.
    expect(heights.set('a', 200)).toBe(true);
    expect(heights.sizes(['x'])).toEqual([125]);
  });

  it('ignores a size that did not change and the zero of a turn that left the page', () => {
    const heights = new TurnHeights();
    heights.set('a', 100);
    expect(heights.set('a', 100.2)).toBe(false);
    expect(heights.set('a', 0)).toBe(false);
    expect(heights.sizes(['a'])).toEqual([100]);
  });
});
