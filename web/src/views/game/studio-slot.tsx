// The community page's `mine` tab: the creation studio, in a chunk of its
// own fetched the first time the tab is shown; until then the tab shows a
// waiting note. Once loaded the studio stays mounted (and keeps its state)
// while the page shows another tab.
import { useState } from 'preact/hooks';
import { WaitNote } from '../../widgets/waiting';
import { lazyChunk } from './lazy-page';
import type { StudioPageProps } from './studio';

export type StudioSlotProps = StudioPageProps;

const useStudio = lazyChunk('studio', () => import('./studio').then((m) => m.StudioPage));

export function StudioSlot(props: StudioSlotProps) {
  const [since] = useState(() => performance.now());
  const shown = props.shown ?? true;
  const Page = useStudio(shown);
  if (!Page) return shown ? <WaitNote since={since} /> : null;
  return <Page {...props} />;
}
