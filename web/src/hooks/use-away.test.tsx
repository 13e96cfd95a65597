// @vitest-environment happy-dom
// What holds still while a window is away: the root's `is-away`, by which
// the decorative animations read `--ambient-play`, and the ambient clock.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AMBIENT_FRAME_MS, useAmbientFrame } from './use-ambient-frame';
import { useAway } from './use-away';

// Runs an action and the redraws and effects it caused (synchronous here).
const step = (action: () => void) => void act(action);

let host: HTMLElement;
let visibility: DocumentVisibilityState = 'visible';
let focused = true;
beforeEach(() => {
  vi.useFakeTimers();
  visibility = 'visible';
  focused = true;
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
  host = document.createElement('div');
  document.body.append(host);
});
afterEach(() => {
  step(() => render(null, host));
  host.remove();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

// A window's view: it follows whether it is away, and one decorative motion
// steps on the ambient clock.
function View({ frames }: { frames: number[] }) {
  useAway();
  useAmbientFrame((now) => frames.push(now));
  return null;
}

type Change = 'blur' | 'focus' | 'hide' | 'show';
const apply: Record<Change, () => void> = {
  blur: () => {
    focused = false;
    window.dispatchEvent(new Event('blur'));
  },
  focus: () => {
    focused = true;
    window.dispatchEvent(new Event('focus'));
  },
  hide: () => {
    visibility = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
  },
  show: () => {
    visibility = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
  },
};

describe('a window away from the player', () => {
  const rows: { name: string; changes: Change[]; away: boolean }[] = [
    { name: 'shown and focused', changes: [], away: false },
    { name: 'another window took the focus', changes: ['blur'], away: true },
    { name: 'the focus came back', changes: ['blur', 'focus'], away: false },
    { name: 'hidden while focused (minimised)', changes: ['hide'], away: true },
    { name: 'shown again', changes: ['hide', 'show'], away: false },
    { name: 'shown again but still without the focus', changes: ['blur', 'hide', 'show'], away: true },
  ];

  it('marks the root and stops the ambient clock, and starts both again when it comes back', () => {
    for (const row of rows) {
      const frames: number[] = [];
      step(() => render(<View frames={frames} />, host));
      for (const change of row.changes) step(apply[change]);
      frames.length = 0;
      vi.advanceTimersByTime(AMBIENT_FRAME_MS * 5);
      expect(document.documentElement.classList.contains('is-away'), row.name).toBe(row.away);
      expect(frames.length, row.name).toBe(row.away ? 0 : 5);
      step(() => render(null, host));
      step(apply.focus);
      step(apply.show);
    }
  });

  it('starts away when the window opens without the focus', () => {
    focused = false;
    const frames: number[] = [];
    step(() => render(<View frames={frames} />, host));
    vi.advanceTimersByTime(AMBIENT_FRAME_MS * 3);
    expect(document.documentElement.classList.contains('is-away')).toBe(true);
    expect(frames).toEqual([]);
  });
});
