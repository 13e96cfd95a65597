// What the pin window does with the player's presses, moves and keys: a
// click never starts the window manager's move, a drag starts it once, two
// quick presses or Escape close the pin.
import { describe, expect, it } from 'vitest';
import { DRAG_THRESHOLD_PX } from '../../widgets/window-drag';
import { DOUBLE_PRESS_MS, PinGesture, type PinAct } from './pin-gesture';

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
