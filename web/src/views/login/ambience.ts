// The login card's ambience: a looping sound that fades in and out on a
// 40 ms step.
import { assets } from '../../assets';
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
