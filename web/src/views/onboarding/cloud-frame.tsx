// The frame around the first-run questions: the sky canvas the cloud video
// is drawn on, the question container masked by the pane, the quit button
// and the layer the puffs drift in. The stage behind it owns the drawing and
// the window's shape; this component only gives it its elements, lets it
// leave when the questions hand over (the frame fades, then `onLeft`) and
// stops it when the questions go.
import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import { useEffectEvent } from '../../hooks/use-effect-event';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { createCloudStage, leaveDelay, type CloudStage } from './cloud-stage';

interface Props {
  onClose: () => void;
  /** The questions handed over: the frame fades out, then `onLeft` runs. */
  leaving?: boolean;
  onLeft?: () => void;
  children: ComponentChildren;
}

export function CloudFrame({ onClose, leaving = false, onLeft, children }: Props) {
  const container = useRef<HTMLElement>(null);
  const sky = useRef<HTMLCanvasElement>(null);
  const quit = useRef<HTMLButtonElement>(null);
  const drift = useRef<HTMLDivElement>(null);
  const stage = useRef<CloudStage | null>(null);

  useLayoutEffect(() => {
    const made = createCloudStage({
      container: container.current!,
      sky: sky.current!,
      quit: quit.current!,
      drift: drift.current!,
    });
    if (!made) {
      logEvent('app', 'cloud_fallback', null, { reason: 'no_webgl' }, 'warn');
      document.documentElement.classList.add('is-plain', 'is-formed');
      return;
    }
    stage.current = made;
    return () => {
      stage.current = null;
      made.dispose();
    };
  }, []);

  // The fade starts when `leaving` turns on and is not restarted by a new
  // `onLeft` (the owner's callback may be new on every drawing).
  const reportLeft = useEffectEvent(() => onLeft?.());
  useEffect(() => {
    if (!leaving) return undefined;
    const left = () => reportLeft();
    if (stage.current) {
      stage.current.leave(left);
      return undefined;
    }
    // The plain frame without a stage fades all the same.
    document.documentElement.classList.add('cloud-left');
    const delay = leaveDelay();
    if (delay === 0) {
      left();
      return undefined;
    }
    const timer = setTimeout(left, delay);
    return () => clearTimeout(timer);
  }, [leaving]);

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
