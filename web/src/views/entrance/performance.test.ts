// The entrance's course on a fake clock and fake frames: skips cue by cue,
// the fold and the wait for the said line, the hold after a claim, reduced
// motion, and what closes it. Also the card's side and silent sounds.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cardSide } from './name-card';
import { createPerformance, type CardPhase, type PerformanceDeps } from './performance';
import { entranceSounds } from './sounds';

interface Rig {
  deps: PerformanceDeps;
  calls: string[];
  phases: string[];
  cards: CardPhase[];
  frames: Map<number, (time: number) => void>;
  // Runs one frame at the fake clock's time.
  frame(): void;
  // Moves the clock in frames of 16 ms.
  play(ms: number): Promise<void>;
}

function rig(reduced = false): Rig {
  const calls: string[] = [];
  const phases: string[] = [];
  const cards: CardPhase[] = [];
  const frames = new Map<number, (time: number) => void>();
  let next = 1;
  const answer = (name: string) => () => {
    calls.push(name);
    return Promise.resolve(null);
  };
  const r: Rig = {
    calls,
    phases,
    cards,
    frames,
    deps: {
      ready: answer('ready'),
      reveal: answer('reveal'),
      folded: answer('folded'),
      close: answer('close'),
      log: (event, data) => {
        if (event === 'phase') phases.push(`${String(data.phase)}@${String(data.ms)}`);
        else calls.push(event);
      },
      now: () => Date.now(),
      frame: (callback) => {
        frames.set(next, callback);
        return next++;
      },
      cancelFrame: (handle) => frames.delete(handle),
      draw: () => {},
      card: (phase) => cards.push(phase),
      fold: () => calls.push('fold'),
      scene: { burst: (kind) => calls.push(`burst ${kind}`), claim: () => calls.push('echo') },
      sounds: { play: (cue) => calls.push(`sound ${cue}`), dispose: () => {} },
      reduced,
      source: 'choose',
      bond: null,
      picture: false,
    },
    frame() {
      const due = [...frames.entries()];
      frames.clear();
      for (const [, callback] of due) callback(Date.now());
    },
    async play(ms) {
      for (let t = 0; t < ms; t += 16) {
        await vi.advanceTimersByTimeAsync(16);
        r.frame();
      }
    },
  };
  return r;
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('entrance performance', () => {
  it('skips cue by cue: 500 ms jumps to the landing, the next to the reveal, after 5.5 s to the end', async () => {
    const r = rig();
    const p = createPerformance(r.deps);
    const running = p.run();
    await vi.advanceTimersByTimeAsync(0);
    await r.play(500);
    expect(r.calls).toContain('sound whoosh');
    expect(r.calls).not.toContain('burst landing');

    p.skipCue();
    expect(r.calls).toContain('burst landing');
    expect(r.phases.at(-1)).toMatch(/^land@/);
    expect(r.calls).not.toContain('reveal');

    p.skipCue();
    expect(r.calls).toContain('reveal');
    expect(r.calls).toContain('burst rising');
    expect(r.phases.at(-1)).toMatch(/^reveal@/);

    await r.play(3200);
    expect(r.phases.map((x) => x.split('@')[0])).toEqual(['dim', 'flight', 'land', 'reveal', 'name', 'recede']);
    expect(r.cards).toEqual(['in', 'settled']);
    p.skipCue();
    // The end is reached; the card fades 1.7 s after it settled, then the fold.
    await r.play(1800);
    expect(r.cards).toEqual(['in', 'settled', 'gone']);
    expect(r.calls).toContain('fold');
    expect(r.calls).toContain('folded');
    expect(r.calls).not.toContain('close');

    p.done();
    await running;
    expect(r.phases.at(-1)).toMatch(/^end@/);
    expect(r.calls.slice(-2)).toEqual(['finished', 'close']);
  });

  it('a page starved of frames plays on from where it stalled rather than skip her landing unseen', async () => {
    const r = rig();
    const p = createPerformance(r.deps);
    void p.run();
    await vi.advanceTimersByTimeAsync(0);
    // The first frame itself comes late, as from a fresh web process.
    await vi.advanceTimersByTimeAsync(2500);
    r.frame();
    expect(r.phases.map((x) => x.split('@')[0])).toEqual(['dim']);
    await r.play(500);
    expect(r.calls).toContain('sound whoosh');
    // Three seconds without a frame, in the middle of her flight.
    await vi.advanceTimersByTimeAsync(3000);
    r.frame();
    expect(r.calls).not.toContain('burst landing');
    await r.play(1200);
    expect(r.phases.map((x) => x.split('@')[0])).toEqual(['dim', 'flight', 'land']);
    p.skip();
  });

  it('a page that stays starved still ends, at most twice as slow as its timeline', async () => {
    const r = rig();
    const p = createPerformance(r.deps);
    void p.run();
    await vi.advanceTimersByTimeAsync(0);
    // A frame a second from the start: each moves the scene on by a tenth
    // of that until the scene trails the clock by the timeline's length.
    for (let at = 1000; at <= 2 * 6100 + 1000; at += 1000) {
      await vi.advanceTimersByTimeAsync(1000);
      r.frame();
    }
    expect(r.phases.map((x) => x.split('@')[0])).toEqual(['dim', 'flight', 'land', 'reveal', 'name', 'recede']);
    await vi.advanceTimersByTimeAsync(1800);
    expect(r.calls).toContain('fold');
    p.skip();
  });

  it('stays at least 1.8 s after a claim, even when the line was said sooner', async () => {
    const r = rig();
    const p = createPerformance(r.deps);
    const running = p.run();
    await vi.advanceTimersByTimeAsync(0);
    await r.play(6100 + 1700 + 100);
    expect(r.calls).toContain('folded');
    p.claim(2);
    expect(r.calls.slice(-2)).toEqual(['echo', 'sound claim']);
    expect(r.phases.at(-1)).toMatch(/^claim_2@/);
    p.done();
    await r.play(1700);
    expect(r.calls).not.toContain('close');
    await r.play(150);
    await running;
    expect(r.calls.at(-1)).toBe('close');
  });

  it('with reduced motion reveals at once, shows only the card and ignores claims', async () => {
    const r = rig(true);
    const p = createPerformance(r.deps);
    const running = p.run();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.calls).toEqual(['ready', 'started', 'reveal']);
    expect(r.phases).toEqual(['reveal@0']);
    expect(r.frames.size).toBe(0);
    expect(r.cards).toEqual(['in']);
    await vi.advanceTimersByTimeAsync(2200);
    expect(r.cards).toEqual(['in', 'settled']);
    // 1.4 s after settling it goes on, and folds once the card has faded,
    // 1.7 s after settling.
    await vi.advanceTimersByTimeAsync(1400);
    expect(r.cards).toEqual(['in', 'settled', 'gone']);
    expect(r.calls).not.toContain('folded');
    await vi.advanceTimersByTimeAsync(300);
    expect(r.calls).toContain('folded');
    expect(r.phases.at(-1)).toBe('folded@3900');
    p.claim(1);
    expect(r.calls).not.toContain('sound claim');
    p.done();
    await running;
    expect(r.calls.at(-1)).toBe('close');
  });

  it('closes once: a skip ends it at any point and later calls do nothing', async () => {
    const r = rig();
    const p = createPerformance(r.deps);
    const running = p.run();
    await vi.advanceTimersByTimeAsync(0);
    await r.play(300);
    p.skip();
    p.skip();
    p.close();
    await running;
    expect(r.calls.filter((c) => c === 'close')).toHaveLength(1);
    expect(r.calls).toContain('skipped');
    expect(r.calls).not.toContain('folded');
    expect(r.frames.size).toBe(0);
  });

  it('logs a refused reveal in its own words and goes on', async () => {
    const r = rig(true);
    r.deps.reveal = () => Promise.reject(new Error('登场已结束。'));
    const logged: Record<string, unknown>[] = [];
    const log = r.deps.log;
    r.deps.log = (event, data, level) => {
      if (event === 'reveal_failed') logged.push({ ...data, level });
      log(event, data, level);
    };
    const p = createPerformance(r.deps);
    const running = p.run();
    await vi.advanceTimersByTimeAsync(0);
    expect(logged).toEqual([{ error: '登场已结束。', level: 'warn' }]);
    expect(r.cards).toEqual(['in']);
    p.skip();
    await running;
  });

  it('fails when the core refuses to start it', async () => {
    const r = rig();
    r.deps.ready = () => Promise.reject(new Error('登场已结束。'));
    await expect(createPerformance(r.deps).run()).rejects.toThrow('登场已结束。');
  });
});

describe('entrance card and sounds', () => {
  it('puts the card on the side away from the screen edge she stands at', () => {
    const stage = (x: number) => ({ width: 1920, her: { x, y: 600, width: 300, height: 450 } });
    expect(cardSide(stage(100))).toBe('right');
    expect(cardSide(stage(1400))).toBe('left');
  });

  it('makes no audio context at volume 0', () => {
    const make = vi.fn(() => {
      throw new Error('no context expected');
    });
    const failed = vi.fn();
    const sounds = entranceSounds(0, failed, make);
    sounds.play('whoosh');
    sounds.play('claim');
    expect(make).not.toHaveBeenCalled();
    expect(failed).not.toHaveBeenCalled();
    entranceSounds(0.5, failed, make).play('land');
    expect(failed).toHaveBeenCalledWith('land', expect.any(Error));
  });
});
