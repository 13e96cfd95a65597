// Four glowing voice lines drawn on a canvas above the headline; they get a
// burst of energy whenever the headline changes.
import { useEffect, useRef } from 'preact/hooks';
import { TAU } from '../../widgets/fx-kit';
import { prefersReducedMotion } from './ambience';

export interface VoiceControl {
  speak(): void;
  stop(): void;
}

function themeColour(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value || fallback;
}

// An rgba() of a theme colour written as #rgb, #rrggbb or #rrggbbaa.
function withAlpha(hex: string, alpha: number): string {
  let digits = hex.replace('#', '');
  if (digits.length === 3) digits = [...digits].map((d) => d + d).join('');
  const n = parseInt(digits.slice(0, 6), 16);
  if (!Number.isFinite(n)) return `rgba(255, 255, 255, ${alpha})`;
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${Math.min(1, Math.max(0, alpha)).toFixed(3)})`;
}

function drawVoiceLines(canvas: HTMLCanvasElement): VoiceControl {
  const context = canvas.getContext('2d');
  const apricot = themeColour('--t-dusk-apricot', '#ffd8b0');
  const core = themeColour('--t-dusk-voice-core', '#fff6ec');
  const reduced = prefersReducedMotion();
  let energy = 0;
  let stopped = false;
  let pending: number | undefined;

  const draw = (time: number) => {
    pending = undefined;
    if (stopped || !context) return;
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    const pixelsW = Math.round(width * ratio);
    const pixelsH = Math.round(height * ratio);
    if (canvas.width !== pixelsW || canvas.height !== pixelsH) {
      canvas.width = pixelsW;
      canvas.height = pixelsH;
    }
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.clearRect(0, 0, width, height);
    context.globalCompositeOperation = 'lighter';
    context.lineCap = 'round';
    const t = reduced ? 0 : time / 1000;
    energy *= 0.985;
    const amplitude = 0.86 + 0.08 * Math.sin(0.9 * t) + 0.18 * energy;
    for (let k = 0; k < 4; k += 1) {
      const phase = 0.35 * t + 0.55 * k;
      const c = Math.cos(phase);
      context.beginPath();
      for (let j = 0; j <= 160; j += 1) {
        const theta = (TAU * j) / 160;
        const x = width / 2 + Math.sin(theta) * c * 0.42 * width * amplitude;
        const y =
          height / 2 +
          (0.5 * Math.sin(2 * theta) + 0.08 * Math.sin(theta + phase) * (1 - Math.abs(c))) * 0.7 * height * amplitude;
        if (j === 0) context.moveTo(x, y);
        else context.lineTo(x, y);
      }
      context.strokeStyle = withAlpha(apricot, 0.16 + 0.1 * Math.abs(c));
      context.lineWidth = 6;
      context.stroke();
      context.strokeStyle = withAlpha(core, 0.55 + 0.35 * Math.abs(c));
      context.lineWidth = 1.4;
      context.stroke();
    }
    request();
  };
  const request = () => {
    if (stopped || reduced || document.hidden || !canvas.isConnected || pending !== undefined) return;
    pending = requestAnimationFrame(draw);
  };
  const onVisibility = () => {
    if (document.hidden) {
      if (pending !== undefined) cancelAnimationFrame(pending);
      pending = undefined;
    } else {
      request();
    }
  };
  document.addEventListener('visibilitychange', onVisibility);
  // The first frame is always drawn, so reduced motion still shows a picture.
  pending = requestAnimationFrame(draw);

  return {
    speak() {
      energy = 1;
    },
    stop() {
      stopped = true;
      if (pending !== undefined) cancelAnimationFrame(pending);
      pending = undefined;
      document.removeEventListener('visibilitychange', onVisibility);
    },
  };
}

export function VoiceLines({ control }: { control: { current: VoiceControl | null } }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    if (!canvas.current) return;
    const lines = drawVoiceLines(canvas.current);
    control.current = lines;
    return () => {
      lines.stop();
      control.current = null;
    };
  }, []);
  return (
    <div class="si-voice">
      <canvas ref={canvas} class="si-voice-canvas" aria-hidden="true" />
    </div>
  );
}
