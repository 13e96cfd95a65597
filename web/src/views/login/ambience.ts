// The login card's ambience: a looping sound, read once into memory and
// played by the page's audio graph, fading in over 1.5 s and out when the
// card leaves. While the window is hidden the audio graph is suspended (no
// sound is due, and a running graph costs processor time every few
// milliseconds); it resumes where it was when the window shows again.
//
// The graph runs at the file's own rate (16 kHz): the sound holds nothing
// above 1.2 kHz, so a graph at the output device's 48 kHz renders three times
// the samples for the same sound (measured with the login window open: a
// quarter less processor time for the web process). The sound output
// resamples the graph's blocks to the device. A long buffer-sized latency is
// fine for a pad that only loops and fades. The file's samples go into the
// graph as they are (pcm-wave.ts), not through the page's decoder.
import { assets } from '../../assets';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { readPcmWave } from './pcm-wave';

export const AMBIENCE_VOLUME = 0.7;
export const AMBIENCE_FADE_IN_MS = 1500;

export interface Ambience {
  start(): void;
  stop(ms: number): Promise<void>;
  mute(muted: boolean): void;
  // The window was hidden (true) or shown again.
  hide(hidden: boolean): void;
}

export function prefersReducedMotion(): boolean {
  return window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
}

const failed = (error: unknown) =>
  logEvent('app', 'login_ambience_failed', null, { error: errorMessage(error) }, 'warn');

export function createAmbience(): Ambience {
  const Context = globalThis.AudioContext;
  let context: AudioContext | null = null;
  let fade: GainNode | null = null;
  let mute: GainNode | null = null;
  let source: AudioBufferSourceNode | null = null;
  let muted = false;
  let hidden = false;
  let stopped = false;

  const play = async () => {
    if (!Context) throw new Error('no audio graph in this page');
    const response = await fetch(assets.sounds.openingAmbience);
    if (!response.ok) throw new Error(`the ambience did not load (${response.status})`);
    const wave = readPcmWave(await response.arrayBuffer());
    if (stopped) return;
    context = new Context({ sampleRate: wave.sampleRate, latencyHint: 'playback' });
    fade = context.createGain();
    mute = context.createGain();
    fade.gain.value = 0;
    mute.gain.value = muted ? 0 : 1;
    fade.connect(mute).connect(context.destination);
    const buffer = context.createBuffer(wave.channels.length, wave.channels[0]?.length ?? 0, wave.sampleRate);
    wave.channels.forEach((samples, c) => buffer.copyToChannel(samples, c));
    source = context.createBufferSource();
    source.buffer = buffer;
    source.loop = true;
    source.connect(fade);
    source.start();
    const now = context.currentTime;
    fade.gain.setValueAtTime(0, now);
    fade.gain.linearRampToValueAtTime(AMBIENCE_VOLUME, now + AMBIENCE_FADE_IN_MS / 1000);
    if (hidden) await context.suspend();
  };

  return {
    start() {
      play().catch(failed);
    },
    async stop(ms: number) {
      stopped = true;
      const running = context;
      if (!running) return;
      if (fade && ms > 0 && running.state === 'running') {
        const now = running.currentTime;
        fade.gain.cancelScheduledValues(now);
        fade.gain.setValueAtTime(fade.gain.value, now);
        fade.gain.linearRampToValueAtTime(0, now + ms / 1000);
      }
      if (ms > 0) await new Promise((resolve) => window.setTimeout(resolve, ms));
      source?.stop();
      source = null;
      context = null;
      await running.close().catch(() => {});
    },
    mute(next: boolean) {
      muted = next;
      if (mute) mute.gain.value = next ? 0 : 1;
    },
    hide(next: boolean) {
      hidden = next;
      if (!context || stopped) return;
      (next ? context.suspend() : context.resume()).catch(failed);
    },
  };
}
