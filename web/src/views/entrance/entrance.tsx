// The view of the character's entrance window: a transparent page over her
// display that dims the screen, flies a comet to her feet, gathers light
// into her silhouette while the pet shows her underneath, slams her name
// card in beside her, then folds and waits until her first line has been
// said (answering its claim with a ripple and a chime) before it closes.
// The core opens the window hidden and shows it on `entrance_ready`; any
// failure here closes the entrance, so the pet never stays hidden.
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../../bridge';
import { useBridgeEvent } from '../../hooks/use-bridge-event';
import { useKeyDown } from '../../hooks/use-key-down';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import type { ViewProps } from '../view-props';
import { buildFigure } from './figure';
import { NameCard } from './name-card';
import { createPerformance, type CardPhase, type Performance } from './performance';
import { createFramePainter } from './frame';
import { bondColors, createScene } from './scene';
import { entranceSounds } from './sounds';
import { readStage, type Stage } from './stage';
import './entrance.css';
import { reducedMotion } from '../../widgets/motion';

function log(event: string, data: Record<string, unknown>, level: 'info' | 'warn' = 'info'): void {
  logEvent('entrance', event, null, data, level);
}

// Closes the entrance after a failure to build or to start it.
function failed(error: unknown, performance: Performance | null): void {
  logEvent('app', 'mount_failed', null, { message: errorMessage(error) }, 'error');
  if (performance) performance.close();
  else invoke('entrance_close').catch(() => {});
}

export function EntranceView(_props: ViewProps) {
  const [stage, setStage] = useState<Stage | null>(null);
  const [card, setCard] = useState<CardPhase>('hidden');
  const [folded, setFolded] = useState(false);
  const [reduced] = useState(reducedMotion);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const performance = useRef<Performance | null>(null);
  const pointer = useRef({ x: -10000, y: -10000 });

  useBridgeEvent('entrance-claim', (payload) => {
    const line = (payload as { line?: unknown } | null)?.line;
    if (typeof line === 'number') performance.current?.claim(line);
  });
  useBridgeEvent('entrance-done', () => performance.current?.done());
  useKeyDown((event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    performance.current?.skip();
  });

  useEffect(() => {
    let ended = false;
    invoke('entrance_stage')
      .then((raw) => {
        if (!ended) setStage(readStage(raw));
      })
      .catch((error: unknown) => failed(error, null));
    return () => {
      ended = true;
      performance.current?.close();
    };
  }, []);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!stage || !canvas) return;
    let stopped = false;
    const start = async () => {
      const f = Math.min(1.5, globalThis.devicePixelRatio || 1);
      canvas.width = Math.round(stage.width * f);
      canvas.height = Math.round(stage.height * f);
      const ctx = canvas.getContext('2d');
      if (!ctx) throw new Error('无法绘制登场。');
      const figure = await buildFigure(stage.picture, stage.her, Math.max(1, globalThis.devicePixelRatio || 1));
      if (stopped) return;
      const style = getComputedStyle(document.documentElement);
      const scene = createScene({
        w: stage.width, h: stage.height, her: stage.her, foot: stage.foot,
        colors: bondColors(stage.bond, (name) => style.getPropertyValue(name)), figure, pointer: pointer.current,
      });
      const veil = document.createElement('canvas');
      scene.paintVeil(veil);
      const paint = createFramePainter(ctx, scene, veil, f);
      const run = createPerformance({
        ready: () => invoke('entrance_ready'),
        reveal: () => invoke('entrance_reveal'),
        folded: () => invoke('entrance_folded'),
        close: () => invoke('entrance_close'),
        log,
        now: () => globalThis.performance.now(),
        frame: (callback) => requestAnimationFrame(callback),
        cancelFrame: (handle) => cancelAnimationFrame(handle),
        draw: paint,
        card: setCard,
        fold: () => setFolded(true),
        scene,
        sounds: entranceSounds(stage.volume, (cue, error) => log('sound_failed', { cue, error: errorMessage(error) }, 'warn')),
        reduced,
        source: stage.source,
        bond: stage.bond,
        picture: stage.picture !== null,
      });
      performance.current = run;
      await run.run();
    };
    start().catch((error: unknown) => failed(error, performance.current));
    return () => {
      stopped = true;
    };
  }, [stage, reduced]);

  if (!stage) return null;
  return (
    <div
      class={`en-root${folded ? ' is-folded' : ''}`}
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        pointer.current.x = event.clientX;
        pointer.current.y = event.clientY;
        performance.current?.skipCue();
      }}
      onPointerMove={(event) => {
        pointer.current.x = event.clientX;
        pointer.current.y = event.clientY;
      }}
      onContextMenu={(event) => event.preventDefault()}
    >
      <canvas
        ref={canvasRef}
        class="en-canvas"
        aria-hidden="true"
        style={{ width: `${stage.width}px`, height: `${stage.height}px` }}
      />
      <button
        type="button"
        class="t-secondary en-skip"
        onPointerDown={(event) => event.stopPropagation()}
        onClick={() => performance.current?.skip()}
      >
        {stage.skip}
      </button>
      <NameCard stage={stage} phase={card} reduced={reduced} />
    </div>
  );
}
