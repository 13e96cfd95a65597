// The arcs of a ripple that show on the stage: checked against the circle
// sampled point by point, so a missing arc (a ring with a gap) or an extra
// one (work for nothing) both fail.
import { describe, expect, it } from 'vitest';
import { visibleArcs } from './arcs';

const TAU = Math.PI * 2;
const within = (a: number, [from, to]: [number, number]) =>
  [a, a + TAU].some((x) => x >= from - 1e-6 && x <= to + 1e-6);

describe('visible arcs of a circle on a rectangle', () => {
  it.each([
    { name: 'small, inside', cx: 500, cy: 500, r: 100, arcs: 1, full: true },
    { name: 'centred, larger than the rectangle', cx: 500, cy: 500, r: 2000, arcs: 0, full: false },
    { name: 'at her feet, reaching the top only', cx: 1730, cy: 1080, r: 1300, arcs: 1, full: false },
    { name: 'at her feet, past the right edge and the bottom', cx: 1730, cy: 1000, r: 300, arcs: 1, full: false },
    { name: 'crossing the top and the bottom', cx: 960, cy: 540, r: 700, arcs: 2, full: false },
    { name: 'crossing all four edges', cx: 960, cy: 540, r: 1000, arcs: 4, full: false },
    { name: 'across angle 0', cx: 1800, cy: 540, r: 400, arcs: 1, full: false },
    { name: 'touching the bottom from inside', cx: 500, cy: 980, r: 100, arcs: 1, full: true },
    { name: 'zero radius', cx: 500, cy: 500, r: 0, arcs: 0, full: false },
  ])('$name', ({ cx, cy, r, arcs, full }) => {
    const [x0, y0, x1, y1] = [0, 0, 1920, 1080];
    const ranges = visibleArcs(cx, cy, r, x0, y0, x1, y1);
    expect(ranges).toHaveLength(arcs);
    if (full) expect(ranges[0]![1] - ranges[0]![0]).toBeCloseTo(TAU);
    for (let i = 0; i < 3600 && r > 0; i += 1) {
      const a = (i / 3600) * TAU;
      const x = cx + r * Math.cos(a);
      const y = cy + r * Math.sin(a);
      // A sample a hair inside or outside the rectangle's edge.
      const inside = x > x0 + 0.01 && x < x1 - 0.01 && y > y0 + 0.01 && y < y1 - 0.01;
      const outside = x < x0 - 0.01 || x > x1 + 0.01 || y < y0 - 0.01 || y > y1 + 0.01;
      const shown = ranges.some((range) => within(a, range));
      if (inside) expect(shown, `angle ${a.toFixed(4)} at ${x.toFixed(1)}, ${y.toFixed(1)}`).toBe(true);
      if (outside) expect(shown, `angle ${a.toFixed(4)} at ${x.toFixed(1)}, ${y.toFixed(1)}`).toBe(false);
    }
  });
});
