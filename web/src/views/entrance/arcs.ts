// The parts of a circle that cross a rectangle, as angle ranges. A wide
// ripple is a circle far larger than the display, most of it off the
// canvas; stroking only the arcs that show draws the same pixels at a
// fraction of the cost of stroking the whole circle.

export type ArcRange = [from: number, to: number];

const TAU = Math.PI * 2;

// The angles in [0, 2π) where the circle (cx, cy, r) crosses the line
// x = at (`along` 'x') or y = at (`along` 'y').
function crossings(c: number, r: number, at: number, along: 'x' | 'y'): number[] {
  const d = at - c;
  if (Math.abs(d) >= r) return [];
  const base = along === 'x' ? Math.acos(d / r) : Math.asin(d / r);
  const angles = along === 'x' ? [base, -base] : [base, Math.PI - base];
  return angles.map((a) => ((a % TAU) + TAU) % TAU);
}

// The arcs of the circle at (cx, cy) of radius r that lie within the
// rectangle [x0, x1] × [y0, y1], in increasing angle (canvas angles: y
// grows downwards); an arc across angle 0 ends past 2π. Empty when none of
// it shows; one full turn when all of it does.
export function visibleArcs(cx: number, cy: number, r: number, x0: number, y0: number, x1: number, y1: number): ArcRange[] {
  if (r <= 0) return [];
  const cuts = [
    ...crossings(cx, r, x0, 'x'),
    ...crossings(cx, r, x1, 'x'),
    ...crossings(cy, r, y0, 'y'),
    ...crossings(cy, r, y1, 'y'),
  ].sort((a, b) => a - b);
  const inside = (a: number) => {
    const x = cx + r * Math.cos(a);
    const y = cy + r * Math.sin(a);
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
  };
  if (cuts.length === 0) return inside(0) ? [[0, TAU]] : [];
  const arcs: ArcRange[] = [];
  cuts.forEach((from, i) => {
    const to = i + 1 < cuts.length ? cuts[i + 1]! : cuts[0]! + TAU;
    if (to - from <= 1e-9 || !inside((from + to) / 2)) return;
    const last = arcs.at(-1);
    if (last && Math.abs(last[1] - from) <= 1e-9) last[1] = to;
    else arcs.push([from, to]);
  });
  // The last arc may run on into the first across angle 0.
  if (arcs.length > 1 && Math.abs(arcs.at(-1)![1] - TAU - arcs[0]![0]) <= 1e-9) arcs[0] = [arcs.pop()![0], arcs[0]![1] + TAU];
  return arcs;
}
