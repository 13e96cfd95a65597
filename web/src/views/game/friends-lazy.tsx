// The friends page comes in a chunk of its own, fetched the first time the
// page opens; until then the page shows its title over a waiting note.
import type { FriendsPageProps } from './friends';
import { LazyPage, pageChunk } from './lazy-page';

const chunk = pageChunk<FriendsPageProps>('friends', () => import('./friends').then((module) => module.FriendsPage));

export function LazyFriendsPage(props: FriendsPageProps) {
  return <LazyPage chunk={chunk} props={props} />;
}
