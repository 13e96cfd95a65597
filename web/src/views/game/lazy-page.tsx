// A game page that comes in a chunk of its own, fetched the first time the
// page opens; until then the page shows its title over a waiting note. A
// chunk that failed to load is fetched again at the next opening.
import type { FunctionComponent } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { gamePageTitle } from '../../widgets/game-pages';
import { WaitNote } from '../../widgets/waiting';

export function lazyPage<P extends object>(
  page: string,
  load: () => Promise<FunctionComponent<P>>,
): FunctionComponent<P> {
  let loaded: Promise<FunctionComponent<P>> | null = null;
  return function LazyPage(props: P) {
    const [view, setView] = useState<{ component: FunctionComponent<P> } | null>(null);
    const [since] = useState(() => performance.now());
    useEffect(() => {
      let shown = true;
      loaded ??= load();
      loaded.then(
        (component) => shown && setView({ component }),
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
    const Page = view.component;
    return <Page {...props} />;
  };
}
