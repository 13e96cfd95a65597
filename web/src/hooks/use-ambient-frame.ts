// One slow clock for a view's ambient motion (lines that sway, a figure that
// breathes, a spinner, a headline's entrance). Under software rendering
// every frame the page shows costs a composite of the whole window, whatever
// moved (measured under Xvfb: 12 to 18 ms of the web process for the login
// window, so 60 frames a second take a whole core), so ambient motion moves
// in steps of AMBIENT_FRAME_MS instead: all of it in the same frame, only
// transforms and opacity (no paint), and none while the window is away
// (hidden, or not the focused window).
import { useEffect, useRef } from 'preact/hooks';

export const AMBIENT_FRAME_MS = 200;

type Frame = (now: number) => void;

const frames = new Set<{ current: Frame }>();
let timer: number | undefined;
let away = false;

function tick(): void {
  const now = performance.now();
  for (const frame of frames) frame.current(now);
}

function schedule(): void {
  const wanted = frames.size > 0 && !away;
  if (wanted && timer === undefined) {
    tick();
    timer = window.setInterval(tick, AMBIENT_FRAME_MS);
  } else if (!wanted && timer !== undefined) {
    window.clearInterval(timer);
    timer = undefined;
  }
}

// The window went away or came back (see useAway).
export function setAmbientAway(isAway: boolean): void {
  away = isAway;
  schedule();
}

// Calls `frame` with the page's time on every step while mounted.
export function useAmbientFrame(frame: Frame): void {
  const latest = useRef(frame);
  latest.current = frame;
  useEffect(() => {
    frames.add(latest);
    schedule();
    return () => {
      frames.delete(latest);
      schedule();
    };
  }, []);
}
