// @vitest-environment happy-dom
// When a window rests: after QUIET_MS without the player's input, at once
// when it loses the focus or is hidden; the next input or the focus coming
// back ends it. The ambient clock moves decorative frames only while the
// window does not rest, and progress (a spinner) until it is away.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AMBIENT_FRAME_MS, useAmbientFrame } from './use-ambient-frame';
import { QUIET_MS, watchRest, type Rest } from './rest';

let focused = true;
let seen: Rest[] = [];
let stop: () => void = () => {};

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'performance', 'Date'] });
  focused = true;
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
  seen = [];
  stop = watchRest((rest) => seen.push(rest));
});

afterEach(() => {
  stop();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const last = () => seen.at(-1);
const input = (type: string) => window.dispatchEvent(new Event(type));

describe('rest', () => {
  it.each([
    { name: 'no input for the quiet span', steps: [() => vi.advanceTimersByTime(QUIET_MS)], rest: { away: false, resting: true } },
    {
      name: 'a pointer move just before the span ends',
      steps: [() => vi.advanceTimersByTime(QUIET_MS - 10), () => input('pointermove'), () => vi.advanceTimersByTime(QUIET_MS - 20)],
      rest: { away: false, resting: false },
    },
    {
      name: 'a key, then the span after it',
      steps: [() => vi.advanceTimersByTime(QUIET_MS - 10), () => input('keydown'), () => vi.advanceTimersByTime(QUIET_MS)],
      rest: { away: false, resting: true },
    },
    {
      name: 'resting, then a pointer move',
      steps: [() => vi.advanceTimersByTime(QUIET_MS), () => input('pointermove')],
      rest: { away: false, resting: false },
    },
    {
      name: 'the focus lost',
      steps: [() => ((focused = false), input('blur'))],
      rest: { away: true, resting: true },
    },
    {
      name: 'the focus back after a long time away',
      steps: [() => ((focused = false), input('blur')), () => vi.advanceTimersByTime(5 * QUIET_MS), () => ((focused = true), input('focus'))],
      rest: { away: false, resting: false },
    },
  ])('$name', ({ steps, rest }) => {
    expect(last()).toEqual({ away: false, resting: false });
    for (const step of steps) step();
    expect(last()).toEqual(rest);
    expect(document.documentElement.classList.contains('is-resting')).toBe(rest.resting);
  });

  it('tells nothing more once the listener stopped', () => {
    stop();
    const count = seen.length;
    vi.advanceTimersByTime(QUIET_MS);
    expect(seen.length).toBe(count);
  });
});

describe('the ambient clock', () => {
  it('moves decorative frames until the window rests, progress until it is away', async () => {
    const ticks = { decorative: 0, progress: 0 };
    function Frames() {
      useAmbientFrame(() => (ticks.decorative += 1));
      useAmbientFrame(() => (ticks.progress += 1), 'progress');
      return null;
    }
    const host = document.createElement('div');
    await act(() => render(<Frames />, host));
    const counted = (ms: number) => {
      const before = { ...ticks };
      vi.advanceTimersByTime(ms);
      return { decorative: ticks.decorative - before.decorative, progress: ticks.progress - before.progress };
    };
    const span = AMBIENT_FRAME_MS * 10;
    expect(counted(span)).toEqual({ decorative: 10, progress: 10 });
    vi.advanceTimersByTime(QUIET_MS);
    expect(counted(span)).toEqual({ decorative: 0, progress: 10 });
    focused = false;
    input('blur');
    expect(counted(span)).toEqual({ decorative: 0, progress: 0 });
    focused = true;
    input('focus');
    expect(counted(span)).toEqual({ decorative: 10, progress: 10 });
    await act(() => render(null, host));
  });
});
