// Which of the shown turns the thread puts in the page: those near the
// view, with room for the rest above and below. A long conversation then
// costs what is near the view in layout, paint, style and diffing, whatever
// its length. Heights are those measured while a turn was in the page;
// turns never measured count as the mean of the measured ones.
//
// Positions are in the list's own coordinates: 0 is the top of the oldest
// turn.

// Turns within this many pixels of the view stay in the page, so that a
// wheel step or a new line rarely meets an empty spacer.
export const SPAN_MARGIN_PX = 600;
// A turn of one line each way, until something was measured.
export const FIRST_ESTIMATE_PX = 64;

export interface Span {
  // Turns [from, to) are in the page.
  from: number;
  to: number;
  // Room kept for the turns before `from` and after `to`.
  before: number;
  after: number;
}

export class TurnHeights {
  private measured = new Map<string, number>();
  private total = 0;

  // Answers whether the height changed.
  set(id: string, height: number): boolean {
    if (!(height > 0)) return false;
    const old = this.measured.get(id);
    if (old !== undefined && Math.abs(old - height) < 0.5) return false;
    this.total += height - (old ?? 0);
    this.measured.set(id, height);
    return true;
  }

  estimate(): number {
    return this.measured.size > 0 ? this.total / this.measured.size : FIRST_ESTIMATE_PX;
  }

  // Each turn's height, in the order given.
  sizes(ids: readonly string[]): number[] {
    const guess = this.estimate();
    return ids.map((id) => this.measured.get(id) ?? guess);
  }
}

// The top of every turn and the end of the last: `tops[i]` for turn i,
// `tops[n]` the list's height.
export function turnTops(sizes: readonly number[]): number[] {
  const tops = new Array<number>(sizes.length + 1);
  let at = 0;
  for (let i = 0; i < sizes.length; i += 1) {
    tops[i] = at;
    at += sizes[i] ?? 0;
  }
  tops[sizes.length] = at;
  return tops;
}

// The index of the turn that holds position `y` (clamped to the list).
export function turnAt(tops: readonly number[], y: number): number {
  const count = tops.length - 1;
  if (count <= 0) return 0;
  let low = 0;
  let high = count - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if ((tops[middle] ?? 0) <= y) low = middle;
    else high = middle - 1;
  }
  return low;
}

// The turns within `margin` of the view [top, top + height); at the bottom
// (`atBottom`) the view is the list's last `height` pixels, whatever `top`.
export function turnSpan(
  tops: readonly number[],
  top: number,
  height: number,
  atBottom: boolean,
  margin = SPAN_MARGIN_PX,
): Span {
  const count = tops.length - 1;
  const end = tops[count] ?? 0;
  if (count <= 0) return { from: 0, to: 0, before: 0, after: 0 };
  const viewTop = atBottom ? end - height : top;
  const from = turnAt(tops, viewTop - margin);
  const last = turnAt(tops, viewTop + height + margin);
  const to = atBottom ? count : last + 1;
  return { from, to, before: tops[from] ?? 0, after: end - (tops[to] ?? end) };
}
