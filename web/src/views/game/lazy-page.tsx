// A page that comes in a chunk of its own, fetched the first time the page
// opens; until then the page shows its title over a waiting note. A failed
// fetch is logged as `<page>_load_failed` and tried again at the next
// opening.
import type { ComponentType, JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { gamePageTitle, type GamePage } from '../../widgets/game-pages';
import { WaitNote } from '../../widgets/waiting';

export function lazyPage<P extends object>(page: GamePage, load: () => Promise<ComponentType<P>>): (props: P) => JSX.Element {
  let loaded: Promise<ComponentType<P>> | null = null;
  return function LazyPage(props: P) {
    const [view, setView] = useState<{ Page: ComponentType<P> } | null>(null);
    const [since] = useState(() => performance.now());
    useEffect(() => {
      let shown = true;
      loaded ??= load();
      loaded.then(
        (Page) => shown && setView({ Page }),
        (error: unknown) => {
          loaded = null;
          logEvent('app', `${page}_load_failed`, null, { error: errorMessage(error) }, 'warn');
        },
      );
      return () => {
        shown = false;
      };
    }, []);
    if (!view) {
      return (
        <section class="g-page" data-page={page} key={page}>
          <h1 class="g-page-title">{gamePageTitle(page)}</h1>
          <WaitNote since={since} />
        </section>
      );
    }
    return <view.Page {...props} />;
  };
}
