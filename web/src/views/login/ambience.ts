// The login card's atmosphere: a looping ambience that fades in and out on
// a 40 ms step, and four glowing voice lines drawn on a canvas that get a
// burst of energy whenever the headline changes.
import { assets } from '../../assets';
import { TAU } from '../../widgets/fx-kit';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';

export const AMBIENCE_VOLUME = 0.7;
export const AMBIENCE_FADE_IN_MS = 1500;
const FADE_STEP_MS = 40;

export interface Ambience {
  start(): void;
  stop(ms: number): Promise<void>;
  mute(muted: boolean): void;
}

export function prefersReducedMotion(): boolean {
  return window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
}

export function createAmbience(): Ambience {
  const audio = new Audio(assets.sounds.openingAmbience);
  audio.loop = true;
  audio.volume = 0;
  let fade: number | undefined;

  const stopFade = () => {
    window.clearInterval(fade);
    fade = undefined;
  };
  const fadeTo = (target: number, duration: number) => {
    stopFade();
    const from = audio.volume;
    const started = performance.now();
    const step = () => {
      const factor = duration > 0 ? Math.min(1, (performance.now() - started) / duration) : 1;
      audio.volume = Math.min(1, Math.max(0, from + (target - from) * factor));
      if (factor >= 1) stopFade();
    };
    fade = window.setInterval(step, FADE_STEP_MS);
  };

  return {
    start() {
      audio.play().then(
        () => fadeTo(AMBIENCE_VOLUME, AMBIENCE_FADE_IN_MS),
        (error) => logEvent('app', 'login_ambience_failed', null, { error: errorMessage(error) }, 'warn'),
      );
    },
    async stop(ms: number) {
      fadeTo(0, ms);
      await new Promise((resolve) => window.setTimeout(resolve, ms));
      stopFade();
      audio.pause();
      audio.removeAttribute('src');
      audio.load();
    },
    mute(muted: boolean) {
      audio.muted = muted;
    },
  };
}

export interface VoiceLines {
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

export function createVoiceLines(canvas: HTMLCanvasElement): VoiceLines {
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
