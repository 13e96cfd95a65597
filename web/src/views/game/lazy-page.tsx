// A game page that comes in a chunk of its own, fetched the first time the
// page opens; until then the page shows its title over a waiting note. A
// failed fetch is logged as `<page>_load_failed`, and a later opening tries
// the chunk again.
import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { gamePageTitle, type GamePage } from '../../widgets/game-pages';
import { WaitNote } from '../../widgets/waiting';

export interface PageChunk<P> {
  page: GamePage;
  load: () => Promise<ComponentType<P>>;
  loaded: Promise<ComponentType<P>> | null;
}

export function pageChunk<P>(page: GamePage, load: () => Promise<ComponentType<P>>): PageChunk<P> {
  return { page, load, loaded: null };
}

export function LazyPage<P extends object>({ chunk, props }: { chunk: PageChunk<P>; props: P }) {
  const [view, setView] = useState<{ Page: ComponentType<P> } | null>(null);
  const [since] = useState(() => performance.now());
  useEffect(() => {
    let shown = true;
    chunk.loaded ??= chunk.load();
    chunk.loaded.then(
      (Page) => shown && setView({ Page }),
      (error: unknown) => {
        chunk.loaded = null;
        logEvent('app', `${chunk.page}_load_failed`, null, { error: errorMessage(error) }, 'warn');
      },
    );
    return () => {
      shown = false;
    };
  }, [chunk]);
  if (!view) {
    return (
      <section class="g-page" data-page={chunk.page} key={chunk.page}>
        <h1 class="g-page-title">{gamePageTitle(chunk.page)}</h1>
        <WaitNote since={since} />
      </section>
    );
  }
  return <view.Page {...props} />;
}
