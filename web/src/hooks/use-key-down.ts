// A component's key presses: one listener on the window (or the document)
// while the component is mounted and `active` holds, always calling the
// latest handler. It is added in a layout effect, in the same commit that
// puts the component's markup in the page: a plain effect waits for a
// frame, so a key pressed as soon as a dialog shows would fall before its
// listener, and a listener re-added after each render would read the state
// of the render before (Escape closing the panel under a sheet that had
// just opened). `capture` listens before the page's own handlers.
import { useLayoutEffect, useRef } from 'preact/hooks';

export interface KeyDownOptions {
  on?: 'window' | 'document';
  capture?: boolean;
  active?: boolean;
}

export function useKeyDown(handler: (event: KeyboardEvent) => void, options: KeyDownOptions = {}): void {
  const latest = useRef(handler);
  latest.current = handler;
  const { on = 'window', capture = false, active = true } = options;
  useLayoutEffect(() => {
    if (!active) return undefined;
    const target = on === 'window' ? window : document;
    const listener = (event: Event) => latest.current(event as KeyboardEvent);
    target.addEventListener('keydown', listener, capture);
    return () => target.removeEventListener('keydown', listener, capture);
  }, [on, capture, active]);
}
