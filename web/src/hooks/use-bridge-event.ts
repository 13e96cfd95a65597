// A component's subscription to a bridge event: made while the component
// mounts (a layout effect, so a view's first subscriptions are in place
// before the page announces readiness), ended when it unmounts, the latest
// handler always called. An event that arrives after the unmount, while the
// core still acknowledges, reaches nobody.
import { useLayoutEffect, useRef } from 'preact/hooks';
import { listen } from '../bridge';
import type { EventName, Events } from '../bridge-map';
import { logEvent } from '../logging';
import { errorMessage } from '../player-errors';

export interface BridgeEventOptions {
  // Runs once the core acknowledged the subscription (fetch the current
  // state here: nothing that changes after this point is lost).
  onListening?: () => void;
  // A refused subscription; logged as `listen_failed` when not given.
  onFailure?: (error: unknown) => void;
}

export function useBridgeEvent<E extends EventName>(
  event: E,
  handler: (payload: Events[E]) => void,
  options: BridgeEventOptions = {},
): void {
  const latest = useRef({ handler, options });
  latest.current = { handler, options };
  useLayoutEffect(() => {
    let ended = false;
    let stop: (() => void) | null = null;
    listen(event, (e) => {
      if (!ended) latest.current.handler(e.payload);
    }).then(
      (unlisten) => {
        if (ended) {
          unlisten();
          return;
        }
        stop = unlisten;
        latest.current.options.onListening?.();
      },
      (error: unknown) => {
        if (ended) return;
        const onFailure = latest.current.options.onFailure;
        if (onFailure) onFailure(error);
        else logEvent('app', 'listen_failed', null, { event, error: errorMessage(error) }, 'warn');
      },
    );
    return () => {
      ended = true;
      stop?.();
    };
  }, [event]);
}
