// The friends page comes in a chunk of its own, fetched the first time the
// page opens; until then the page shows its title over a waiting note.
import { useEffect, useState } from 'preact/hooks';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { gamePageTitle } from '../../widgets/game-pages';
import { WaitNote } from '../../widgets/waiting';
import type { FriendsPageProps } from './friends';

let loaded: Promise<typeof import('./friends')> | null = null;

export function LazyFriendsPage(props: FriendsPageProps) {
  const [page, setPage] = useState<{ view: (typeof import('./friends'))['FriendsPage'] } | null>(null);
  const [since] = useState(() => performance.now());
  useEffect(() => {
    let shown = true;
    loaded ??= import('./friends');
    loaded.then(
      (module) => shown && setPage({ view: module.FriendsPage }),
      (error: unknown) => {
        // A later opening tries the chunk again.
        loaded = null;
        logEvent('app', 'friends_load_failed', null, { error: errorMessage(error) }, 'warn');
      },
    );
    return () => {
      shown = false;
    };
  }, []);
  if (!page) {
    return (
      <section class="g-page" data-page="friends" key="friends">
        <h1 class="g-page-title">{gamePageTitle('friends')}</h1>
        <WaitNote since={since} />
      </section>
    );
  }
  const Page = page.view;
  return <Page {...props} />;
}
