// The game window's pages that come in chunks of their own.
import type { CommunityPageProps } from './community';
import type { FriendsPageProps } from './friends';
import { lazyPage } from './lazy-page';
import type { SettingsPageProps } from './settings';
import type { TasksPageProps } from './tasks';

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
