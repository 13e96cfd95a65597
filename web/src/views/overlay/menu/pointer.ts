// The pet's pointer arithmetic and the two small senders the menu and the
// pointer share: where the menu opens, what a Ctrl+wheel turn or a slider
// drag asks for, one `set_scale` call at a time (only the newest value of a
// burst goes out next), and the window's focus requests.
import { invoke } from '../../../bridge';
import { reportPlayerError } from '../../../player-errors';

export { DRAG_THRESHOLD_PX } from '../../../widgets/window-drag';

export const MIN_SCALE = 0.8;
export const MAX_SCALE = 2;
export const WHEEL_STEP = 0.05;
export const MENU_MARGIN_PX = 8;

const clampScale = (value: number) => Math.min(MAX_SCALE, Math.max(MIN_SCALE, value));

// The menu's top-left corner at the pointer when it fits, else at least 8 px
// inside the stage; the anchor counts from the right and bottom edges, where
// she stands.
export function menuPlacement(
  stage: { width: number; height: number },
  menu: { width: number; height: number },
  anchor: { right: number; bottom: number },
): { left: number; top: number } {
  return {
    left: Math.max(MENU_MARGIN_PX, Math.min(stage.width - anchor.right, stage.width - menu.width - MENU_MARGIN_PX)),
    top: Math.max(MENU_MARGIN_PX, Math.min(stage.height - anchor.bottom, stage.height - menu.height - MENU_MARGIN_PX)),
  };
}

export function wheelScale(base: number, up: boolean): number {
  return Math.round(clampScale(base + (up ? WHEEL_STEP : -WHEEL_STEP)) * 100) / 100;
}

// The slider's value in steps of 0.05.
export function sliderStep(value: number): number {
  return Math.round(clampScale(value) * 20) / 20;
}

// The value a slider drag reaches: the pointer's travel over the slider's
// width spans the whole range of 1.2.
export function sliderDrag(startValue: number, travelPx: number, widthPx: number): number {
  return startValue + (travelPx / Math.max(1, widthPx)) * (MAX_SCALE - MIN_SCALE);
}

export function scaleSender(send: (scale: number) => Promise<unknown> = (scale) => invoke('set_scale', { scale })) {
  let requested: number | null = null;
  let lastSent: number | null = null;
  let busy = false;
  const flush = () => {
    if (busy || requested === null || requested === lastSent) return;
    const scale = requested;
    lastSent = scale;
    busy = true;
    send(scale)
      .catch((error: unknown) => {
        requested = null;
        reportPlayerError(error);
      })
      .finally(() => {
        busy = false;
        flush();
      });
  };
  return {
    // The value still waiting to be sent, else the state's.
    base(stateScale: number): number {
      return requested ?? stateScale;
    },
    request(scale: number) {
      requested = scale;
      flush();
    },
    snapshot(scale: number) {
      if (busy) return;
      if (requested !== null && scale === requested) requested = null;
      lastSent = null;
    },
  };
}

export type FocusReason = 'menu' | 'reply';

// The pet window takes the keyboard only while a reason holds it.
export function focusRequests() {
  const reasons = new Set<FocusReason>();
  const send = (focusable: boolean) => invoke('set_pet_focusable', { focusable }).then(() => undefined, reportPlayerError);
  return {
    add(reason: FocusReason): Promise<void> {
      reasons.add(reason);
      return send(true);
    },
    remove(reason: FocusReason): Promise<void> {
      if (!reasons.delete(reason) || reasons.size > 0) return Promise.resolve();
      return send(false);
    },
    holds(reason: FocusReason): boolean {
      return reasons.has(reason);
    },
  };
}

export type FocusRequests = ReturnType<typeof focusRequests>;
