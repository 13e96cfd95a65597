// A page whose state lives as long as the game view: its chunk is fetched
// the first time the view wants it, its model is made then and kept until
// the view goes, so leaving the page and coming back finds what it loaded.
// Each change of the model redraws the view; until the model is there, the
// view shows a waiting note measured from when the fetch began (`since`). A chunk that fails to load is
// reported to `failed` and fetched again the next time the view wants it.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { Notify } from './held-state';

export interface ViewHost {
  changed(): void;
  notify: Notify;
}

export interface Kept<M, P> {
  module: M;
  model: P;
}

export function useKeptPage<M, P extends { dispose(): void }>(
  wanted: boolean,
  load: () => Promise<M>,
  make: (module: M, host: ViewHost) => P,
  failed: (error: unknown) => void,
  notify: Notify,
): [Kept<M, P> | null, number] {
  const [kept, setKept] = useState<Kept<M, P> | null>(null);
  const [since, setSince] = useState(() => performance.now());
  const [, redraw] = useState(0);
  // The latest of what the view passed, read when used.
  const given = useRef({ load, make, failed, notify });
  given.current = { load, make, failed, notify };
  const life = useRef({ alive: true, loading: false, model: null as P | null });
  useEffect(() => {
    const held = life.current;
    return () => {
      held.alive = false;
      held.model?.dispose();
    };
  }, []);
  useEffect(() => {
    const held = life.current;
    if (!wanted || held.loading || held.model) return;
    held.loading = true;
    setSince(performance.now());
    const { load: fetchChunk, make: made, failed: report } = given.current;
    fetchChunk().then(
      (module) => {
        held.loading = false;
        if (!held.alive) return;
        const model = made(module, { changed: () => redraw((n) => n + 1), notify: (text, kind) => given.current.notify(text, kind) });
        held.model = model;
        setKept({ module, model });
      },
      (error: unknown) => {
        held.loading = false;
        report(error);
      },
    );
  }, [wanted]);
  return [kept, since];
}
