// Four glowing voice lines above the headline, turning like ribbons, the
// whole figure breathing, with a burst whenever the headline changes.
//
// Each line is one picture, face on (voice-line.svg, drawn from the same
// formula), on a layer of its own; its turn and the figure's size are a
// transform and its brightness an opacity, set on the ambient clock's steps:
// the compositor scales the picture, nothing is painted again while the
// lines move. Line k at time t turns with cos(0.35 t + 0.55 k) and the
// figure's size is 0.86 + 0.08 sin(0.9 t) plus a burst that fades.
import { useEffect, useRef } from 'preact/hooks';
import { useAmbientFrame } from '../../hooks/use-ambient-frame';
import { prefersReducedMotion } from './ambience';
import figure from './voice-line.svg';

export interface VoiceControl {
  speak(): void;
  stop(): void;
}

const LINES = 4;
// The largest size the figure reaches (breath and burst); voice-line.svg is
// drawn at it, so the layers are only ever scaled down.
const LARGEST = 0.94 + 0.18;
// A burst's share left after one second.
const BURST_PER_SECOND = 0.985 ** 60;
// A line seen edge on keeps this much of its width: a layer scaled to
// nothing would thin its stroke to dots, where the figure shows a line.
const EDGE_ON = 0.05;

export interface LinePose {
  scaleX: number;
  scaleY: number;
  opacity: number;
}

// Where each line is at `seconds`, with `energy` left of the last burst.
export function linePoses(seconds: number, energy: number): LinePose[] {
  const size = (0.86 + 0.08 * Math.sin(0.9 * seconds) + 0.18 * energy) / LARGEST;
  return Array.from({ length: LINES }, (_, k) => {
    const turn = Math.max(EDGE_ON, Math.abs(Math.cos(0.35 * seconds + 0.55 * k)));
    return { scaleX: size * turn, scaleY: size, opacity: 0.61 + 0.39 * turn };
  });
}

export function VoiceLines({ control }: { control: { current: VoiceControl | null } }) {
  const lines = useRef<(HTMLImageElement | null)[]>([]);
  const burst = useRef({ energy: 0, at: 0 });
  const still = useRef(prefersReducedMotion());
  const place = (now: number) => {
    const { energy, at } = burst.current;
    const left = energy * BURST_PER_SECOND ** ((now - at) / 1000);
    const poses = linePoses(still.current ? 0 : now / 1000, still.current ? 0 : left);
    poses.forEach((pose, k) => {
      const line = lines.current[k];
      if (!line) return;
      line.style.transform = `scale(${pose.scaleX.toFixed(4)}, ${pose.scaleY.toFixed(4)})`;
      line.style.opacity = pose.opacity.toFixed(3);
    });
  };
  useAmbientFrame((now) => {
    if (!still.current) place(now);
  });
  useEffect(() => {
    place(performance.now());
    control.current = {
      speak() {
        burst.current = { energy: 1, at: performance.now() };
      },
      stop() {
        burst.current = { energy: 0, at: 0 };
      },
    };
    return () => {
      control.current = null;
    };
  }, [control]);
  return (
    <div class="si-voice" aria-hidden="true">
      {Array.from({ length: LINES }, (_, k) => (
        <img
          key={k}
          ref={(element) => {
            lines.current[k] = element;
          }}
          class="si-voice-line"
          src={figure}
          alt=""
        />
      ))}
    </div>
  );
}
