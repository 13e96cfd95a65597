// The community page comes in a chunk of its own, fetched the first time
// the page opens.
import type { CommunityPageProps } from './community';
import { LazyPage, pageChunk } from './lazy-page';

const chunk = pageChunk<CommunityPageProps>('community', () => import('./community').then((module) => module.CommunityPage));

export function LazyCommunityPage(props: CommunityPageProps) {
  return <LazyPage chunk={chunk} props={props} />;
}
