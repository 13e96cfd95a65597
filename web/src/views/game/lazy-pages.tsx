// The game window's pages that come in chunks of their own, and the feature
// tour's overlay, fetched the first time the tour starts.
import { useEffect, useState } from 'preact/hooks';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import type { CommunityPageProps } from './community';
import type { FriendsPageProps } from './friends';
import { lazyPage } from './lazy-page';
import type { MemoryShellProps } from './memory';
import type { SettingsPageProps } from './settings';
import type { TasksPageProps } from './tasks';
import type { Tour, TourWho } from './tour';
import type { TourModel } from './tour-model';

export const LazyFriendsPage = lazyPage<FriendsPageProps>('friends', () =>
  import('./friends').then((m) => m.FriendsPage),
);
export const LazyTasksPage = lazyPage<TasksPageProps>('tasks', () => import('./tasks').then((m) => m.TasksPage));
export const LazySettingsPage = lazyPage<SettingsPageProps>('settings', () =>
  import('./settings').then((m) => m.SettingsPage),
);
export const LazyMemoryPage = lazyPage<MemoryShellProps>('memory', () =>
  import('./memory').then((m) => m.MemoryShellPage),
);
export const LazyCommunityPage = lazyPage<CommunityPageProps>('community', () =>
  import('./community').then((m) => m.CommunityPage),
);

let tourModule: Promise<typeof Tour> | null = null;

// The tour's overlay: an empty hidden dialog until the tour first starts. A
// failed fetch is logged and tried again at the next start.
export function LazyTour({ tour, who }: { tour: TourModel; who: TourWho }) {
  const [view, setView] = useState<{ Tour: typeof Tour } | null>(null);
  const [touring, setTouring] = useState(tour.touring);
  useEffect(() => tour.subscribe(() => setTouring(tour.touring)), [tour]);
  useEffect(() => {
    if (!touring || view) return;
    let shown = true;
    tourModule ??= import('./tour').then((m) => m.Tour);
    tourModule.then(
      (loaded) => shown && setView({ Tour: loaded }),
      (error: unknown) => {
        tourModule = null;
        logEvent('app', 'tour_load_failed', null, { error: errorMessage(error) }, 'warn');
      },
    );
    return () => {
      shown = false;
    };
  }, [touring, view]);
  if (!view) return <div class="sc" role="dialog" aria-modal="true" hidden />;
  return <view.Tour tour={tour} who={who} />;
}
