// Whether anybody is there for a page's decorative motion (lines that sway,
// a cloud that drifts, puffs that bob). The window is away when it is hidden
// or not the focused window; it rests when it is away or when the player
// has given it no input (pointer, key, wheel) for QUIET_MS. A window that
// waits for the player then draws nothing: under software rendering every
// frame it shows costs a composite of the whole window. The next input
// brings the motion back. What shows progress (a spinner while the program
// connects) keeps moving while the window rests, and stops only when away.
//
// The root element carries `is-away` and `is-resting` while that holds, by
// which the style sheets pause their animations.
import { useEffect, useState } from 'preact/hooks';

export const QUIET_MS = 10_000;

export interface Rest {
  away: boolean;
  resting: boolean;
}

type Listener = (rest: Rest) => void;

const INPUTS = ['pointermove', 'pointerdown', 'keydown', 'wheel', 'touchstart'] as const;
const listeners = new Set<Listener>();
let state: Rest = { away: false, resting: false };
let lastInput = 0;
let timer: ReturnType<typeof setTimeout> | undefined;

export function isAway(): boolean {
  return document.visibilityState === 'hidden' || !document.hasFocus();
}

function update(): void {
  const away = isAway();
  const quietFor = performance.now() - lastInput;
  const next: Rest = { away, resting: away || quietFor >= QUIET_MS };
  // One timer at a time: an input meanwhile only moves `lastInput`, and the
  // timer, when it fires, waits again for what is left.
  if (!next.resting && timer === undefined) {
    timer = setTimeout(() => {
      timer = undefined;
      update();
    }, QUIET_MS - quietFor);
  }
  if (next.away === state.away && next.resting === state.resting) return;
  show(next);
  for (const listener of [...listeners]) listener(state);
}

function show(next: Rest): void {
  state = next;
  document.documentElement.classList.toggle('is-away', state.away);
  document.documentElement.classList.toggle('is-resting', state.resting);
}

function onInput(): void {
  lastInput = performance.now();
  if (state.resting) update();
}

// Coming back to the window counts as the player's input.
function onAttention(): void {
  lastInput = performance.now();
  update();
}

function listen(on: boolean): void {
  const method = on ? 'addEventListener' : 'removeEventListener';
  for (const input of INPUTS) window[method](input, onInput, { capture: true, passive: true });
  window[method]('focus', onAttention);
  window[method]('blur', update);
  document[method]('visibilitychange', onAttention);
}

export function currentRest(): Rest {
  return state;
}

// Tells `listener` of every change from now on, and at once of the state
// as it is; answers the function that stops telling. The window counts as
// just used when the first listener comes (it has just been opened).
export function watchRest(listener: Listener): () => void {
  if (listeners.size === 0) {
    listen(true);
    lastInput = performance.now();
    show({ away: false, resting: false });
    update();
  }
  listeners.add(listener);
  listener(state);
  return () => {
    if (!listeners.delete(listener) || listeners.size > 0) return;
    listen(false);
    clearTimeout(timer);
    timer = undefined;
  };
}

export function useRest(): Rest {
  const [rest, setRest] = useState<Rest>(currentRest);
  useEffect(() => watchRest(setRest), []);
  return rest;
}
