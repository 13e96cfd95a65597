// The game window's pages that come in chunks of their own, and the feature
// tour's overlay, fetched the first time the tour starts.
import { useEffect, useState } from 'preact/hooks';
import type { CommunityPageProps } from './community';
import type { FriendsPageProps } from './friends';
import { lazyChunk, lazyPage } from './lazy-page';
import type { SettingsPageProps } from './settings';
import type { TasksPageProps } from './tasks';
import type { TourWho } from './tour';
import type { TourModel } from './tour-model';

export const LazyFriendsPage = lazyPage<FriendsPageProps>('friends', () =>
  import('./friends').then((m) => m.FriendsPage),
);
export const LazyTasksPage = lazyPage<TasksPageProps>('tasks', () => import('./tasks').then((m) => m.TasksPage));
export const LazySettingsPage = lazyPage<SettingsPageProps>('settings', () =>
  import('./settings').then((m) => m.SettingsPage),
);
export const LazyCommunityPage = lazyPage<CommunityPageProps>('community', () =>
  import('./community').then((m) => m.CommunityPage),
);

const useTour = lazyChunk('tour', () => import('./tour').then((m) => m.Tour));

// The tour's overlay: an empty hidden dialog until the tour first starts.
export function LazyTour({ tour, who }: { tour: TourModel; who: TourWho }) {
  const [touring, setTouring] = useState(tour.touring);
  useEffect(() => tour.subscribe(() => setTouring(tour.touring)), [tour]);
  const View = useTour(touring);
  if (!View) return <div class="sc" role="dialog" aria-modal="true" hidden />;
  return <View tour={tour} who={who} />;
}
