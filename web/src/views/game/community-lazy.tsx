// The community page comes in a chunk of its own, fetched the first time
// the page opens; until then the page shows its title over a waiting note.
import type { CommunityPageProps } from './community';
import { lazyPage } from './lazy-page';

export const LazyCommunityPage = lazyPage<CommunityPageProps>('community', () =>
  import('./community').then((module) => module.CommunityPage),
);
