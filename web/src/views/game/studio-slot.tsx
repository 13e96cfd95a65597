// The community page's `mine` tab: the creation studio, in a chunk of its
// own fetched the first time the tab is shown; until then the tab shows a
// waiting note. Once loaded the studio stays mounted (and keeps its state)
// while the page shows another tab.
import { useEffect, useState } from 'preact/hooks';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { WaitNote } from '../../widgets/waiting';
import type { StudioPageProps } from './studio';

export type StudioSlotProps = StudioPageProps;

let loaded: Promise<typeof import('./studio')> | null = null;

export function StudioSlot(props: StudioSlotProps) {
  const [studio, setStudio] = useState<{ view: (typeof import('./studio'))['StudioPage'] } | null>(null);
  const [since] = useState(() => performance.now());
  const shown = props.shown ?? true;
  useEffect(() => {
    if (!shown || studio) return;
    let current = true;
    loaded ??= import('./studio');
    loaded.then(
      (module) => current && setStudio({ view: module.StudioPage }),
      (error: unknown) => {
        // A later showing tries the chunk again.
        loaded = null;
        logEvent('app', 'studio_load_failed', null, { error: errorMessage(error) }, 'warn');
      },
    );
    return () => {
      current = false;
    };
  }, [shown, studio]);
  if (!studio) return shown ? <WaitNote since={since} /> : null;
  const Page = studio.view;
  return <Page {...props} />;
}
