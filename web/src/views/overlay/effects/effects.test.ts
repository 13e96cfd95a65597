// The reaction effects' timing: their length, fade and the music's beats.
import { describe, expect, it } from 'vitest';
import { effectDuration, fadeFactor, flightPlan, noteBeats, placement } from './effects';

describe('effect timing', () => {
  it('lasts the clip when it is longer than 0.8 s, else 4 s', () => {
    expect([effectDuration(4.5), effectDuration(0.8), effectDuration(Number.NaN), effectDuration(2)]).toEqual([4500, 4000, 4000, 2000]);
  });
  it('fades over the last 500 ms, and over 220 ms after a stop', () => {
    expect(fadeFactor(0, 4500, null)).toBe(1);
    expect(fadeFactor(4250, 4500, null)).toBe(0.5);
    expect(fadeFactor(1000, 4500, 110)).toBe(0.5);
    expect(fadeFactor(1000, 4500, 220)).toBe(0);
  });
  it('plans notes for beats starting at least 1,400 ms before the end', () => {
    expect(noteBeats(4000)).toEqual([0, 1, 2, 3, 4]);
    expect(noteBeats(1400)).toEqual([]);
  });
});

describe('file flight', () => {
  it('flies at most 8 files, spaced within the effect', () => {
    const plan = flightPlan(10, 4500);
    expect(plan.starts).toHaveLength(8);
    // span 3,850; spacing min(520, 2,250 ÷ 7); each icon flies the rest.
    expect(plan.starts[1]).toBeCloseTo(2250 / 7);
    expect(plan.length).toBeCloseTo(3850 - 2250);
    expect(flightPlan(1, 4500)).toEqual({ starts: [0], length: 3850 });
  });
});

describe('effect placement', () => {
  it('follows her box, not the window around it', () => {
    // The window at sizes 1 and 2: 300 c + 240 wide, at least 640 tall, her
    // box at its bottom-right; a stage that does not start at the page's origin.
    const cases = [
      { stage: [0, 0, 540, 640], her: [240, 190, 300, 450], want: { w: 540, h: 450, herW: 300, k: 1, cx: 390, top: 190 } },
      { stage: [0, 0, 840, 900], her: [240, 0, 600, 900], want: { w: 840, h: 900, herW: 600, k: 2, cx: 540, top: 0 } },
      { stage: [10, 20, 540, 640], her: [250, 210, 300, 450], want: { w: 540, h: 450, herW: 300, k: 1, cx: 390, top: 190 } },
    ];
    const box = ([left, top, width, height]: number[]) => ({ left: left!, top: top!, width: width!, height: height! });
    for (const c of cases) expect(placement(box(c.stage), box(c.her))).toEqual(c.want);
  });
});
