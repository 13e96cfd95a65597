// The pet's pointer arithmetic: where the menu opens, the scale a wheel turn
// or a slider drag asks for, and one `set_scale` call at a time.
import { describe, expect, it } from 'vitest';
import { lineShift } from '../stage/line-shift';
import { menuPlacement, scaleSender, sliderDrag, sliderStep, wheelScale } from './pointer';

describe('menuPlacement', () => {
  const stage = { width: 540, height: 450 };
  const menu = { width: 236, height: 300 };
  const cases: [string, { right: number; bottom: number }, { left: number; top: number }][] = [
    ['at the pointer when it fits', { right: 440, bottom: 400 }, { left: 100, top: 50 }],
    ['8 px from the right edge near it', { right: 20, bottom: 400 }, { left: 296, top: 50 }],
    ['8 px from the bottom edge near it', { right: 440, bottom: 10 }, { left: 100, top: 142 }],
    ['never past the top-left margin', { right: 600, bottom: 500 }, { left: 8, top: 8 }],
  ];
  for (const [name, anchor, want] of cases) it(name, () => expect(menuPlacement(stage, menu, anchor)).toEqual(want));
});

describe('scale requests', () => {
  it('steps by 0.05 within 0.8 to 2', () => {
    expect([wheelScale(1, true), wheelScale(1, false), wheelScale(2, true), wheelScale(0.8, false), wheelScale(1.1, true)]).toEqual([
      1.05, 0.95, 2, 0.8, 1.15,
    ]);
  });

  it('a slider dragged 60 px of 144 moves by 0.5, in steps of 0.05', () => {
    expect(sliderDrag(1, 60, 144)).toBeCloseTo(1.5);
    expect(sliderStep(sliderDrag(1, 61, 144))).toBe(1.5);
    expect(sliderStep(3)).toBe(2);
  });

  it('sends a Ctrl+wheel burst one call at a time, the newest value next', async () => {
    const sent: number[] = [];
    const answers: (() => void)[] = [];
    const scales = scaleSender((scale) => {
      sent.push(scale);
      return new Promise<void>((resolve) => answers.push(resolve));
    });
    for (let i = 0; i < 3; i += 1) scales.request(wheelScale(scales.base(1), true));
    expect(sent).toEqual([1.05]);
    answers.shift()!();
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual([1.05, 1.15]);
    answers.shift()!();
    await new Promise((r) => setTimeout(r, 0));
    // The same value again is not sent until a snapshot came.
    scales.request(1.15);
    expect(sent).toEqual([1.05, 1.15]);
    scales.snapshot(1.15);
    expect(scales.base(1.15)).toBe(1.15);
    scales.request(1.15);
    expect(sent).toEqual([1.05, 1.15, 1.15]);
  });

  it('drops a refused request', async () => {
    const scales = scaleSender(() => Promise.reject(new Error('no')));
    scales.request(1.2);
    await new Promise((r) => setTimeout(r, 0));
    expect(scales.base(1)).toBe(1);
  });
});

describe('lineShift', () => {
  it('is the overhang past the display in CSS pixels, never negative', () => {
    expect([lineShift(0, -120, 1.5), lineShift(0, 50, 1), lineShift(1920, 1800, 2), lineShift(0, -3, 0)]).toEqual([80, 0, 60, 3]);
  });
});
