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

// The window sides the core takes for a pin, in physical pixels.
export const PIN_SMALLEST = 16;
export const PIN_LARGEST = 16_384;

export interface PinSize {
  width: number;
  height: number;
}

// The window size one wheel turn asks for: the current width grown or shrunk
// by 1.1 (up, negative delta, grows), kept within 0.1 to 8 times the
// picture's width and at the picture's aspect. It stops at the smallest and
// largest sizes the core takes, so a turn never asks for a size the core
// refuses; null when the turn cannot move the size its way (a zoom-out that
// is already at the smallest size, or a picture too small for any).
export function pinZoomSize(currentWidth: number, deltaY: number, picture: PinSize): PinSize | null {
  const { width, height } = picture;
  if (width <= 0 || height <= 0) return null;
  const zoomOut = deltaY >= 0;
  const factor = zoomOut ? 1 / 1.1 : 1.1;
  const aspect = height / width;
  const smallest = Math.max(0.1 * width, PIN_SMALLEST, PIN_SMALLEST / aspect);
  const largest = Math.min(8 * width, PIN_LARGEST, PIN_LARGEST / aspect);
  if (smallest > largest) return null;
  const target = Math.min(Math.max(currentWidth * factor, smallest), largest);
  if (zoomOut && target >= currentWidth) return null;
  return { width: Math.round(target), height: Math.round(target * aspect) };
}
