// The interface sounds' context: shared by a burst of sounds, closed once
// quiet, and never played into after it closed.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CLOSE_AFTER_MS, InterfaceSounds } from './speech-sounds';
import { settle } from '../../../testing/settle';

interface FakeSource {
  onended: (() => void) | null;
  start(): void;
}

class FakeContext {
  state: 'running' | 'suspended' | 'closed' = 'running';
  readonly sources: FakeSource[] = [];
  readonly destination = {};
  resume = () => ((this.state = 'running'), Promise.resolve());
  suspend = () => ((this.state = 'suspended'), Promise.resolve());
  close = () => ((this.state = 'closed'), Promise.resolve());
  decodeAudioData = (_bytes: ArrayBuffer) => Promise.resolve({} as AudioBuffer);
  createGain = () => ({ gain: { value: 1 }, connect: (next: unknown) => next });
  createBufferSource = () => {
    if (this.state === 'closed') throw new Error('played into a closed context');
    const source: FakeSource = { onended: null, start: () => {} };
    this.sources.push(source);
    return Object.assign(source, { buffer: null, connect: (gain: unknown) => gain });
  };
}

let made: FakeContext[];
const sounds = () => new InterfaceSounds(() => context(made.push(new FakeContext()) - 1) as unknown as AudioContext);
const context = (i: number): FakeContext => {
  const c = made[i];
  if (!c) throw new Error(`no context ${i}`);
  return c;
};
// Ends the `i`th sound started in context `c`.
const end = (c: number, i: number) => {
  const source = context(c).sources[i];
  if (!source) throw new Error(`no sound ${i}`);
  source.onended?.();
};
// Lets the fetch and decode promises settle.
beforeEach(() => {
  vi.useFakeTimers();
  made = [];
  vi.stubGlobal('fetch', () => Promise.resolve({ ok: true, arrayBuffer: () => Promise.resolve(new ArrayBuffer(4)) }));
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('InterfaceSounds', () => {
  it('shares one context within a burst and closes it once quiet', async () => {
    const s = sounds();
    s.play('/chime.wav', 1);
    await settle();
    end(0, 0);
    vi.advanceTimersByTime(CLOSE_AFTER_MS - 1);
    s.play('/tap.wav', 1); // within the burst: the close is called off
    await settle();
    expect(made).toHaveLength(1);
    end(0, 1);
    vi.advanceTimersByTime(CLOSE_AFTER_MS - 1);
    expect(context(0).state).toBe('suspended');
    vi.advanceTimersByTime(1);
    expect(context(0).state).toBe('closed');
    // The next sound gets a context of its own and decodes again.
    s.play('/chime.wav', 1);
    await settle();
    expect(made).toHaveLength(2);
    expect(context(1).sources).toHaveLength(1);
  });

  it('plays nothing from a decode that ends after the context closed', async () => {
    const s = sounds();
    s.play('/chime.wav', 1);
    s.close();
    await settle();
    expect(context(0).state).toBe('closed');
    expect(context(0).sources).toHaveLength(0);
  });
});
