// When a press on a window the player can move (the pet, a pinned picture)
// becomes a move: once the pointer has travelled this far, in a straight
// line, with the primary button down. Shorter travel belongs to a click, so a
// click or a double-click never hands the pointer to the window manager.
export const DRAG_THRESHOLD_PX = 5;

export function pastDragThreshold(from: { x: number; y: number }, to: { x: number; y: number }): boolean {
  return Math.hypot(to.x - from.x, to.y - from.y) >= DRAG_THRESHOLD_PX;
}
