// The part of an effect that reacts to nothing: a stable function that runs
// the latest `handler` of the component, so that an effect can read the
// current props and state when it acts without re-running (re-subscribing,
// fetching again, restarting a timer) each time they change. Called only
// from effects, their clean-ups and what they schedule, never while
// rendering (the lint rules of hooks know the name and hold callers to it).
import { useCallback, useRef } from 'preact/hooks';

export function useEffectEvent<Args extends unknown[], Result>(
  handler: (...args: Args) => Result,
): (...args: Args) => Result {
  const latest = useRef(handler);
  latest.current = handler;
  return useCallback((...args: Args) => latest.current(...args), []);
}
