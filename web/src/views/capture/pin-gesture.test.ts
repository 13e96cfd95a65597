// What the pin window does with the player's presses, moves and keys: a
// click never starts the window manager's move, a drag starts it once, two
// quick presses or Escape close the pin.
import { describe, expect, it } from 'vitest';
import { DRAG_THRESHOLD_PX } from '../../widgets/window-drag';
import { DOUBLE_PRESS_MS, PinGesture, pinZoomSize, type PinAct, type PinSize } from './pin-gesture';

type Step =
  | { down: [number, number, number] }
  | { move: [number, number]; held?: false }
  | { up: true }
  | { key: string };

function run(steps: Step[]): PinAct[] {
  const gesture = new PinGesture();
  return steps.map((step) => {
    if ('down' in step) return gesture.down(...step.down);
    if ('move' in step) return gesture.move(...step.move, step.held ?? true);
    if ('up' in step) {
      gesture.up();
      return null;
    }
    return gesture.key(step.key);
  });
}

const T = DRAG_THRESHOLD_PX;

describe('the pin gesture', () => {
  const rows: { name: string; steps: Step[]; acts: PinAct[] }[] = [
    {
      name: 'a click moves nothing',
      steps: [{ down: [10, 10, 0] }, { move: [12, 11] }, { up: true }],
      acts: [null, null, null],
    },
    {
      name: 'a press moved 4 px sends nothing, on to the threshold drags once',
      steps: [{ down: [10, 10, 0] }, { move: [14, 10] }, { move: [10 + T, 10] }, { move: [40, 40] }],
      acts: [null, null, 'drag', null],
    },
    {
      name: 'the threshold counts the straight line',
      steps: [{ down: [0, 0, 0] }, { move: [3, 3] }, { move: [3, 4] }],
      acts: [null, null, 'drag'],
    },
    {
      name: 'a double-click closes, with no drag between',
      steps: [{ down: [10, 10, 0] }, { up: true }, { down: [10, 10, 80] }],
      acts: [null, null, 'close'],
    },
    {
      name: 'presses 400 ms apart are two clicks',
      steps: [{ down: [10, 10, 0] }, { up: true }, { down: [10, 10, DOUBLE_PRESS_MS] }],
      acts: [null, null, null],
    },
    {
      name: 'a press just after a drag is the first of a new pair',
      steps: [{ down: [0, 0, 0] }, { move: [20, 0] }, { up: true }, { down: [20, 0, 100] }, { down: [20, 0, 200] }],
      acts: [null, 'drag', null, null, 'close'],
    },
    {
      name: 'moving with the button up after the press drags nothing',
      steps: [{ down: [0, 0, 0] }, { move: [20, 0], held: false }, { move: [40, 0] }],
      acts: [null, null, null],
    },
    {
      name: 'moves without a press drag nothing',
      steps: [{ move: [0, 0] }, { move: [50, 50] }],
      acts: [null, null],
    },
    {
      name: 'Escape closes after a click; other keys do nothing',
      steps: [{ down: [10, 10, 0] }, { up: true }, { key: 'a' }, { key: 'Escape' }],
      acts: [null, null, null, 'close'],
    },
  ];
  it.each(rows)('$name', ({ steps, acts }) => expect(run(steps)).toEqual(acts));
});

// One wheel turn's size: 1.1 each way within 0.1 to 8 times the picture,
// never a side the core refuses (under 16 or over 16,384).
describe('the pin zoom', () => {
  const rows: { name: string; current: number; deltaY: number; picture: PinSize; want: PinSize | null }[] = [
    { name: 'up grows by 1.1', current: 300, deltaY: -1, picture: { width: 300, height: 200 }, want: { width: 330, height: 220 } },
    { name: 'down shrinks by 1.1', current: 330, deltaY: 1, picture: { width: 300, height: 200 }, want: { width: 300, height: 200 } },
    { name: 'no vertical turn counts as down', current: 330, deltaY: 0, picture: { width: 300, height: 200 }, want: { width: 300, height: 200 } },
    { name: 'down stops at a tenth of the picture', current: 310, deltaY: 1, picture: { width: 3000, height: 2000 }, want: { width: 300, height: 200 } },
    { name: 'up stops at 8 times the picture', current: 2350, deltaY: -1, picture: { width: 300, height: 200 }, want: { width: 2400, height: 1600 } },
    { name: 'down stops where the short side is 16', current: 34, deltaY: 1, picture: { width: 100, height: 50 }, want: { width: 32, height: 16 } },
    { name: 'down at the smallest asks nothing', current: 32, deltaY: 1, picture: { width: 100, height: 50 }, want: null },
    { name: 'a tenth under 16 stops at 16', current: 17, deltaY: 1, picture: { width: 100, height: 100 }, want: { width: 16, height: 16 } },
    { name: 'a picture under 16 grows straight to 16', current: 10, deltaY: -1, picture: { width: 10, height: 10 }, want: { width: 16, height: 16 } },
    { name: 'a picture under 16 does not grow on a turn down', current: 10, deltaY: 1, picture: { width: 10, height: 10 }, want: null },
    { name: 'up stops at 16,384 wide', current: 16_000, deltaY: -1, picture: { width: 4000, height: 1000 }, want: { width: 16_384, height: 4096 } },
    { name: 'a picture too small for 16 within 8 times asks nothing', current: 1, deltaY: -1, picture: { width: 1, height: 1 }, want: null },
  ];
  it.each(rows)('$name', ({ current, deltaY, picture, want }) => expect(pinZoomSize(current, deltaY, picture)).toEqual(want));
});
