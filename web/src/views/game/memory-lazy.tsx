// The memory page comes in a chunk of its own, fetched the first time the
// page opens; until then the page shows its title over a waiting note.
import { lazyPage } from './lazy-page';
import type { MemoryShellProps } from './memory';

export const LazyMemoryPage = lazyPage<MemoryShellProps>('memory', () => import('./memory').then((module) => module.MemoryShellPage));
