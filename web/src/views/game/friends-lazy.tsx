// The friends page comes in a chunk of its own, fetched the first time the
// page opens; until then the page shows its title over a waiting note.
import type { FriendsPageProps } from './friends';
import { lazyPage } from './lazy-page';

export const LazyFriendsPage = lazyPage<FriendsPageProps>('friends', () => import('./friends').then((module) => module.FriendsPage));
