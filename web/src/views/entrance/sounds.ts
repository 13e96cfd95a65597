// The entrance's own sound effects, synthesised: tones with exponential
// envelopes and glides, and band-passed noise sweeps. No audio context
// exists until the first cue, and none at all at volume 0. Nothing waits on
// sound: without an output device the context stays suspended and its
// resume never settles, so it is asked for and never awaited.

export type SoundCue = 'whoosh' | 'land' | 'reveal' | 'claim';

export interface EntranceSounds {
  play(cue: SoundCue): void;
  dispose(): void;
}

interface Tone {
  type: OscillatorType;
  f0: number;
  f1: number;
  peak: number;
  attack: number;
  release: number;
  delay?: number;
}

interface Sweep {
  d: number;
  f0: number;
  f1: number;
  f2: number;
  q: number;
  peak: number;
}

const FLOOR = 0.0001;

const notes = (freqs: number[], gap: number, start: number, tone: Omit<Tone, 'f0' | 'f1' | 'delay'>): Tone[] =>
  freqs.map((f, i) => ({ ...tone, f0: f, f1: f, delay: start + i * gap }));

const CUES: Record<SoundCue, { tones: Tone[]; sweeps: Sweep[] }> = {
  whoosh: {
    tones: [{ type: 'sine', f0: 880, f1: 1760, peak: 0.05, attack: 0.4, release: 0.5, delay: 0.1 }],
    sweeps: [{ d: 1, f0: 320, f1: 2600, f2: 700, q: 0.9, peak: 0.5 }],
  },
  land: {
    tones: [
      { type: 'sine', f0: 120, f1: 38, peak: 0.9, attack: 0.006, release: 0.55 },
      { type: 'triangle', f0: 240, f1: 90, peak: 0.18, attack: 0.004, release: 0.25 },
    ],
    sweeps: [{ d: 0.5, f0: 1800, f1: 600, f2: 160, q: 0.6, peak: 0.35 }],
  },
  reveal: {
    tones: [
      ...notes([659.25, 987.77, 1318.5, 1975.5], 0.05, 0, { type: 'sine', peak: 0.12, attack: 0.02, release: 1.6 }),
      ...notes([659.25, 987.77, 1318.5, 1975.5].map((f) => f * 1.004), 0.05, 0, {
        type: 'sine', peak: 0.05, attack: 0.02, release: 1.4,
      }),
    ],
    sweeps: [{ d: 1.2, f0: 4000, f1: 9000, f2: 6000, q: 2, peak: 0.06 }],
  },
  claim: {
    tones: [
      { type: 'sine', f0: 90, f1: 45, peak: 0.7, attack: 0.005, release: 0.4 },
      ...notes([523.25, 659.25, 783.99, 1046.5], 0.07, 0.08, { type: 'triangle', peak: 0.1, attack: 0.01, release: 0.6 }),
    ],
    sweeps: [{ d: 0.25, f0: 2400, f1: 900, f2: 300, q: 0.8, peak: 0.3 }],
  },
};

function envelope(gain: AudioParam, at: number, peak: number, attack: number, release: number): void {
  gain.setValueAtTime(FLOOR, at);
  gain.exponentialRampToValueAtTime(Math.max(FLOOR, peak), at + attack);
  gain.exponentialRampToValueAtTime(FLOOR, at + attack + release);
}

export function entranceSounds(
  volume: number,
  failed: (cue: SoundCue, error: unknown) => void,
  makeContext: () => AudioContext = () => new AudioContext(),
): EntranceSounds {
  let ctx: AudioContext | null = null;
  let master: GainNode | null = null;
  let noise: AudioBuffer | null = null;

  const open = (): [AudioContext, GainNode, AudioBuffer] => {
    if (!ctx || !master || !noise) {
      ctx = makeContext();
      master = ctx.createGain();
      master.gain.value = 0.55 * volume;
      master.connect(ctx.destination);
      noise = ctx.createBuffer(1, ctx.sampleRate * 2, ctx.sampleRate);
      const data = noise.getChannelData(0);
      for (let i = 0; i < data.length; i += 1) data[i] = Math.random() * 2 - 1;
    }
    // Never awaited: a context without an output device never resumes.
    if (ctx.state === 'suspended') void ctx.resume().catch(() => {});
    return [ctx, master, noise];
  };

  const tone = (c: AudioContext, out: GainNode, now: number, t: Tone) => {
    const at = now + (t.delay ?? 0);
    const osc = c.createOscillator();
    osc.type = t.type;
    osc.frequency.setValueAtTime(t.f0, at);
    if (t.f1 !== t.f0) osc.frequency.exponentialRampToValueAtTime(t.f1, at + t.attack + 0.6 * t.release);
    const gain = c.createGain();
    envelope(gain.gain, at, t.peak, t.attack, t.release);
    osc.connect(gain).connect(out);
    osc.start(at);
    osc.stop(at + t.attack + t.release + 0.05);
  };

  const sweep = (c: AudioContext, out: GainNode, buffer: AudioBuffer, now: number, s: Sweep) => {
    const source = c.createBufferSource();
    source.buffer = buffer;
    source.loop = true;
    const filter = c.createBiquadFilter();
    filter.type = 'bandpass';
    filter.Q.value = s.q;
    filter.frequency.setValueAtTime(s.f0, now);
    filter.frequency.exponentialRampToValueAtTime(s.f1, now + 0.55 * s.d);
    filter.frequency.exponentialRampToValueAtTime(s.f2, now + s.d);
    const gain = c.createGain();
    envelope(gain.gain, now, s.peak, 0.45 * s.d, 0.55 * s.d);
    source.connect(filter).connect(gain).connect(out);
    source.start(now);
    source.stop(now + s.d + 0.05);
  };

  return {
    play(cue) {
      if (!(volume > 0)) return;
      try {
        const [c, out, buffer] = open();
        const now = c.currentTime + 0.01;
        for (const t of CUES[cue].tones) tone(c, out, now, t);
        for (const s of CUES[cue].sweeps) sweep(c, out, buffer, now, s);
      } catch (error) {
        failed(cue, error);
      }
    },
    dispose() {
      if (ctx) void ctx.close().catch(() => {});
      ctx = null;
    },
  };
}
