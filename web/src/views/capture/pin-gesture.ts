// What the pin window makes of the player's presses and keys. A press alone
// moves nothing: the window manager's move starts only once the pointer has
// travelled the drag threshold with the primary button down, as the pet's
// does. Otherwise the move would take the pointer at every press, and with it
// the second press of a double-click, the release and the keyboard focus.
// Two primary presses within 400 ms, or Escape, close the pin.
import { pastDragThreshold } from '../../widgets/window-drag';

export const DOUBLE_PRESS_MS = 400;

export type PinAct = 'drag' | 'close' | null;

interface Press {
  x: number;
  y: number;
}

export class PinGesture {
  private lastPress = -Infinity;
  private press: Press | null = null;

  // A primary press at client (x, y), at `time` in milliseconds.
  down(x: number, y: number, time: number): PinAct {
    if (time - this.lastPress < DOUBLE_PRESS_MS) {
      this.forget();
      return 'close';
    }
    this.lastPress = time;
    this.press = { x, y };
    return null;
  }

  // A pointer move; `primaryDown` whether the primary button is held.
  move(x: number, y: number, primaryDown: boolean): PinAct {
    const from = this.press;
    if (!from) return null;
    if (!primaryDown) {
      this.press = null;
      return null;
    }
    if (!pastDragThreshold(from, { x, y })) return null;
    // A drag is no first half of a double-click.
    this.forget();
    return 'drag';
  }

  up(): void {
    this.press = null;
  }

  key(key: string): PinAct {
    return key === 'Escape' ? 'close' : null;
  }

  private forget(): void {
    this.lastPress = -Infinity;
    this.press = null;
  }
}
