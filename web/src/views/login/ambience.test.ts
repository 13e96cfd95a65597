// @vitest-environment happy-dom
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AMBIENCE_VOLUME, createAmbience } from './ambience';

// The ambience file as the build ships it, and its header's sample rate.
const wav = readFileSync(resolve(import.meta.dirname, '../../assets/sounds/opening-ambience.wav'));
const wavRate = wav.readUInt32LE(24);

// An audio graph that records what the ambience asks of it.
class FakeContext {
  static made: FakeContext[] = [];
  state = 'running';
  currentTime = 0;
  destination = {};
  buffers: { channels: number; length: number; rate: number; filled: number[] }[] = [];
  sources: { loop: boolean; started: boolean }[] = [];
  gains: { gain: { value: number } }[] = [];
  constructor(readonly options: AudioContextOptions | undefined) {
    FakeContext.made.push(this);
  }
  createGain() {
    const gain = {
      value: 1,
      setValueAtTime() {},
      linearRampToValueAtTime(value: number) {
        gain.value = value;
      },
      cancelScheduledValues() {},
    };
    const node = { gain, connect: (next: unknown) => next };
    this.gains.push(node);
    return node;
  }
  createBufferSource() {
    const source = { loop: false, started: false, buffer: null, connect() {}, start: () => (source.started = true), stop() {} };
    this.sources.push(source);
    return source;
  }
  createBuffer(channels: number, length: number, rate: number) {
    const buffer = { channels, length, rate, filled: [] as number[] };
    this.buffers.push(buffer);
    return { copyToChannel: (samples: Float32Array, c: number) => buffer.filled.push(samples.length * 10 + c) };
  }
  async suspend() {
    this.state = 'suspended';
  }
  async resume() {
    this.state = 'running';
  }
  async close() {
    this.state = 'closed';
  }
}

afterEach(() => {
  FakeContext.made = [];
  vi.unstubAllGlobals();
});

describe('the login ambience', () => {
  it('loops the shipped file in a graph at the file’s own rate, muted or hidden as the window asks', async () => {
    vi.stubGlobal('AudioContext', FakeContext);
    vi.stubGlobal('fetch', async () => new Response(new Uint8Array(wav)));
    const cases = [
      { muted: false, hidden: false, muteGain: 1, state: 'running' },
      { muted: true, hidden: false, muteGain: 0, state: 'running' },
      { muted: false, hidden: true, muteGain: 1, state: 'suspended' },
    ];
    for (const [i, c] of cases.entries()) {
      const ambience = createAmbience();
      ambience.mute(c.muted);
      ambience.hide(c.hidden);
      ambience.start();
      await vi.waitFor(() => expect(FakeContext.made[i]?.sources[0]?.started).toBe(true));
      const context = FakeContext.made[i]!;
      // A graph at another rate than the file's resamples a sound that
      // holds nothing above 1.2 kHz and renders more samples for it.
      expect(context.options?.sampleRate).toBe(wavRate);
      const frames = (wav.length - 44) / 2;
      expect(context.buffers).toEqual([{ channels: 1, length: frames, rate: wavRate, filled: [frames * 10] }]);
      expect(context.sources[0]?.loop).toBe(true);
      const [fade, mute] = context.gains;
      expect(fade?.gain.value).toBe(AMBIENCE_VOLUME);
      expect(mute?.gain.value).toBe(c.muteGain);
      await vi.waitFor(() => expect(context.state).toBe(c.state));
    }
  });
});
