// @vitest-environment happy-dom
// A clip that loops by rewinding starts over at its end unless it is held
// there; let go, a held clip that ended starts over, one still playing
// goes on to its end.
import { describe, expect, it, vi } from 'vitest';
import { holdAtEnd, loopByRewinding } from './alpha-video';

function clip(ended: boolean) {
  const media = document.createElement('video');
  Object.defineProperty(media, 'ended', { configurable: true, get: () => ended });
  const play = vi.spyOn(media, 'play').mockResolvedValue(undefined);
  loopByRewinding(media);
  return { media, play, end: () => ((ended = true), media.dispatchEvent(new Event('ended'))) };
}

describe('holdAtEnd', () => {
  it.each([
    { name: 'not held: the end starts it over', steps: ['end'], plays: 1 },
    { name: 'held: the end stops it', steps: ['hold', 'end'], plays: 0 },
    { name: 'held, ended, let go: it starts over', steps: ['hold', 'end', 'release'], plays: 1 },
    { name: 'held and let go before its end: it goes on, then starts over at the end', steps: ['hold', 'release', 'end'], plays: 1 },
  ])('$name', ({ steps, plays }) => {
    const { media, play, end } = clip(false);
    for (const step of steps) {
      if (step === 'end') end();
      if (step === 'hold') holdAtEnd(media, true);
      if (step === 'release') holdAtEnd(media, false);
    }
    expect(play).toHaveBeenCalledTimes(plays);
    if (plays > 0) expect(media.currentTime).toBe(0);
  });
});
