import { describe, expect, it } from 'vitest';
import { flyKeyframes, flyPath } from './drop-fly';

describe('the dropped files flight', () => {
  // The icon's centre lands 26 px inside the list's corner.
  it('starts at the drop point, peaks half-way lifted and turned, lands shrunk and faded', () => {
    const cases = [
      { name: 'a target to the left', drop: { x: 234, y: 200 }, corner: { x: 8, y: 420 }, peak: { x: -100, y: 97 - 80 } },
      { name: 'a target to the right', drop: { x: 20, y: 200 }, corner: { x: 194, y: 420 }, peak: { x: 100, y: 97 - 80 } },
      { name: 'right below: the least lift', drop: { x: 34, y: 100 }, corner: { x: 8, y: 420 }, peak: { x: 0, y: 147 - 30 } },
      { name: 'far across: the lift stops at 90', drop: { x: 434, y: 194 }, corner: { x: 8, y: 420 }, peak: { x: -200, y: 100 - 90 } },
    ];
    for (const c of cases) {
      const [start, peak, end] = flyPath(c.drop, c.corner);
      const landing = { x: c.corner.x + 26 - c.drop.x, y: c.corner.y - 26 - c.drop.y };
      expect(start, c.name).toEqual({ offset: 0, x: 0, y: 0, rotate: 0, scale: 1.15, opacity: 1 });
      expect(peak, c.name).toEqual({ offset: 0.45, ...c.peak, rotate: -8, scale: 1, opacity: 1 });
      expect(end, c.name).toEqual({ offset: 1, ...landing, rotate: 0, scale: 0.55, opacity: 0.3 });
    }
  });

  it('writes each frame as a transform the element animation takes', () => {
    const frames = flyKeyframes(flyPath({ x: 234, y: 200 }, { x: 8, y: 420 }));
    expect(frames[1]).toEqual({ offset: 0.45, opacity: 1, transform: 'translate(-100px, 17px) rotate(-8deg) scale(1)' });
    expect(frames[2]).toEqual({ offset: 1, opacity: 0.3, transform: 'translate(-200px, 194px) rotate(0deg) scale(0.55)' });
  });
});
