// One slow clock for a view's ambient motion (lines that sway, a figure that
// breathes, a spinner, a headline's entrance). Under software rendering
// every frame the page shows costs a composite of the whole window, whatever
// moved (measured under Xvfb: 12 to 18 ms of the web process for the login
// window, so 60 frames a second take a whole core), so ambient motion moves
// in steps of AMBIENT_FRAME_MS instead: all of it in the same frame, only
// transforms and opacity (no paint). Decorative motion stops while the
// window rests (rest.ts: away, or no input from the player for a while);
// progress (a spinner) only while it is away. With nothing to move the
// clock stops.
import { useEffect, useRef } from 'preact/hooks';
import { watchRest, type Rest } from './rest';

export const AMBIENT_FRAME_MS = 200;

type Frame = (now: number) => void;
export type AmbientKind = 'decorative' | 'progress';

interface Entry {
  current: Frame;
  kind: AmbientKind;
}

const frames = new Set<Entry>();
let timer: number | undefined;
let rest: Rest = { away: false, resting: false };
let unwatch: (() => void) | null = null;

const moving = (entry: Entry) => (entry.kind === 'progress' ? !rest.away : !rest.resting);

function tick(): void {
  const now = performance.now();
  for (const frame of frames) if (moving(frame)) frame.current(now);
}

function schedule(): void {
  const wanted = [...frames].some(moving);
  if (wanted && timer === undefined) {
    tick();
    timer = window.setInterval(tick, AMBIENT_FRAME_MS);
  } else if (!wanted && timer !== undefined) {
    window.clearInterval(timer);
    timer = undefined;
  }
}

// Calls `frame` with the page's time on every step while mounted and the
// window is there for its kind of motion.
export function useAmbientFrame(frame: Frame, kind: AmbientKind = 'decorative'): void {
  const latest = useRef<Entry>({ current: frame, kind });
  latest.current.current = frame;
  useEffect(() => {
    const entry = latest.current;
    frames.add(entry);
    unwatch ??= watchRest((next) => {
      rest = next;
      schedule();
    });
    schedule();
    return () => {
      frames.delete(entry);
      if (frames.size === 0) {
        unwatch?.();
        unwatch = null;
      }
      schedule();
    };
  }, []);
}
