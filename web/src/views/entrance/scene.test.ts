// @vitest-environment happy-dom
// The scene's held frames: a frame the view skips because the scene says it
// would look as the last one must draw exactly what the last one drew, and
// the span between her rings and the recede is skipped unless sparks fly or
// a claim's echo plays. The canvas is a recorder of every call and setting.
import { describe, expect, it } from 'vitest';
import { bondColors, createScene, type Scene } from './scene';

function recorder(): { ctx: CanvasRenderingContext2D; ops: string[] } {
  const ops: string[] = [];
  const shown = (v: unknown) =>
    typeof v === 'number' ? v.toFixed(3) : typeof v === 'object' && v !== null ? v.constructor.name : String(v);
  const ctx = new Proxy({} as Record<string | symbol, unknown>, {
    get: (_, name) => (...args: unknown[]) => {
      ops.push(`${String(name)}(${args.map(shown).join(',')})`);
      return { addColorStop: () => {} };
    },
    set: (_, name, value) => {
      ops.push(`${String(name)}=${shown(value)}`);
      return true;
    },
  });
  return { ctx: ctx as unknown as CanvasRenderingContext2D, ops };
}

function scene(): Scene {
  const image = document.createElement('canvas');
  return createScene({
    w: 1280, h: 720, her: { x: 900, y: 260, width: 300, height: 450 }, foot: 710,
    colors: bondColors(null, () => '#80a0ff'), figure: { points: [{ x: 0.5, y: 0.5 }], image, halo: null },
    pointer: { x: -10000, y: -10000 },
  });
}

// Plays the scene in 16 ms frames as the view does (bursts at the landing
// and the reveal unless told not to, a claim when asked) and gives, per frame, whether it was
// called unchanged and whether it drew what the frame before drew.
function play(claimAt: number | null, bursts: boolean): { t: number; unchanged: boolean; same: boolean }[] {
  const s = scene();
  const frames: { t: number; unchanged: boolean; same: boolean }[] = [];
  let last = '';
  let landed = !bursts;
  let rose = !bursts;
  for (let t = 0; t <= 6200; t += 16) {
    if (!landed && t >= 1600) s.burst('landing', (landed = true) && t);
    if (!rose && t >= 2400) s.burst('rising', (rose = true) && t);
    if (claimAt !== null && t >= claimAt && t - 16 < claimAt) s.claim(t);
    const unchanged = s.unchanged(t);
    const { ctx, ops } = recorder();
    s.draw(ctx, t);
    const drawn = ops.join(';');
    frames.push({ t, unchanged, same: drawn === last });
    last = drawn;
  }
  return frames;
}

describe('entrance scene held frames', () => {
  it.each([
    // The rising sparks live 1.5 s at most after the reveal at 2.4 s.
    { claim: null, bursts: true, heldFrom: 3904, echo: null },
    { claim: 4800, bursts: true, heldFrom: 3904, echo: [4800, 6500] },
    { claim: 2000, bursts: true, heldFrom: 3904, echo: [2000, 3700] },
    // Without sparks, her rings are the last to fade.
    { claim: null, bursts: false, heldFrom: 3232, echo: null },
  ])('claim at $claim, bursts $bursts: skipped frames draw as the last one did', ({ claim, bursts, heldFrom, echo }) => {
    const heldUntil = 5500;
    const frames = play(claim, bursts);
    for (const f of frames) if (f.unchanged) expect(f.same, `frame at ${f.t} ms`).toBe(true);
    const echoing = (t: number) => echo !== null && t >= echo[0]! && t <= echo[1]!;
    // Past the sparks' longest life after the reveal, the floor's glow is
    // held until the recede, but for the first frame after a change.
    const expected = frames.filter((f) => f.t >= heldFrom + 16 && f.t < heldUntil && !echoing(f.t) && !echoing(f.t - 16));
    expect(expected.length).toBeGreaterThan(10);
    for (const f of expected) expect(f.unchanged, `frame at ${f.t} ms`).toBe(true);
    for (const f of frames) if (echoing(f.t) || f.t >= heldUntil) expect(f.unchanged, `frame at ${f.t} ms`).toBe(false);
  });
});
