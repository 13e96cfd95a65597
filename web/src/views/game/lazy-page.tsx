// Code that comes in a chunk of its own, fetched the first time it is
// wanted. A failed fetch is logged as `<name>_load_failed` and tried again
// the next time it is wanted.
import type { ComponentType, JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { gamePageTitle, type GamePage } from '../../widgets/game-pages';
import { WaitNote } from '../../widgets/waiting';

// A hook that answers the chunk once it has arrived, else null; it fetches
// while `wanted` holds.
export function lazyChunk<T>(name: string, load: () => Promise<T>): (wanted: boolean) => T | null {
  let loaded: Promise<T> | null = null;
  return function useChunk(wanted: boolean): T | null {
    const [chunk, setChunk] = useState<{ value: T } | null>(null);
    useEffect(() => {
      if (!wanted || chunk) return;
      let current = true;
      loaded ??= load();
      loaded.then(
        (value) => current && setChunk({ value }),
        (error: unknown) => {
          loaded = null;
          logEvent('app', `${name}_load_failed`, null, { error: errorMessage(error) }, 'warn');
        },
      );
      return () => {
        current = false;
      };
    }, [wanted, chunk]);
    return chunk?.value ?? null;
  };
}

// A game page in a chunk of its own, fetched the first time the page opens;
// until then the page shows its title over a waiting note.
export function lazyPage<P extends object>(page: GamePage, load: () => Promise<ComponentType<P>>): (props: P) => JSX.Element {
  const usePage = lazyChunk(page, load);
  return function LazyPage(props: P) {
    const Page = usePage(true);
    const [since] = useState(() => performance.now());
    if (!Page) {
      return (
        <section class="g-page" data-page={page} key={page}>
          <h1 class="g-page-title">{gamePageTitle(page)}</h1>
          <WaitNote since={since} />
        </section>
      );
    }
    return <Page {...props} />;
  };
}
