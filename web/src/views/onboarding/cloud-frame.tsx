// The frame around the first-run questions: the sky canvas the cloud video
// is drawn on, the question container masked by the pane, the quit button
// and the layer the puffs drift in. The stage behind it owns the drawing and
// the window's shape; this component only gives it its elements and stops
// it when the questions go.
import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { createCloudStage } from './cloud-stage';

interface Props {
  onClose: () => void;
  children: ComponentChildren;
}

export function CloudFrame({ onClose, children }: Props) {
  const container = useRef<HTMLElement>(null);
  const sky = useRef<HTMLCanvasElement>(null);
  const quit = useRef<HTMLButtonElement>(null);
  const drift = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const stage = createCloudStage({
      container: container.current!,
      sky: sky.current!,
      quit: quit.current!,
      drift: drift.current!,
    });
    if (!stage) {
      logEvent('app', 'cloud_fallback', null, { reason: 'no_webgl' }, 'warn');
      document.documentElement.classList.add('is-plain', 'is-formed');
      return;
    }
    return () => stage.dispose();
  }, []);

  return (
    <>
      <div class="ob-drift" ref={drift} aria-hidden="true" />
      <div class="ob-frame">
        <canvas class="ob-sky" ref={sky} aria-hidden="true" />
        <main class="ob" ref={container}>
          {children}
        </main>
        <button type="button" class="ob-quit" ref={quit} aria-label={playerCopy('close')} onClick={onClose}>
          ×
        </button>
      </div>
    </>
  );
}
