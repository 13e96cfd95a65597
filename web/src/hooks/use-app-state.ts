// A component's following of the companion state (`followAppState`): made
// while the component mounts (a layout effect, so it stands before the page
// announces readiness), ended when it unmounts. Every snapshot whose
// revision is not below the last one drawn goes to the latest handler; a
// failed first fetch goes to the latest failure handler. Nothing reaches
// either after the unmount, even a subscription the core acknowledges late.
import { useLayoutEffect, useRef } from 'preact/hooks';
import { followAppState, type AppSnapshot } from '../app';

export interface AppStateOptions {
  // The state could not be read; the view says so in its own words.
  onFailure: (error: unknown) => void;
  // False: the state is not followed (a page outside the shell).
  active?: boolean;
}

export function useAppState(handler: (snapshot: AppSnapshot) => void, options: AppStateOptions): void {
  const latest = useRef({ handler, options });
  latest.current = { handler, options };
  const active = options.active ?? true;
  useLayoutEffect(() => {
    if (!active) return;
    let ended = false;
    let stop: (() => void) | null = null;
    followAppState((snapshot) => {
      if (!ended) latest.current.handler(snapshot);
    }).then(
      (unlisten) => {
        if (ended) unlisten();
        else stop = unlisten;
      },
      (error: unknown) => {
        if (!ended) latest.current.options.onFailure(error);
      },
    );
    return () => {
      ended = true;
      stop?.();
    };
  }, [active]);
}
