// @vitest-environment happy-dom
// A clip that loops by rewinding starts over at its end unless it is held
// there; held, it lets go of its source at its end (its canvas keeps the
// last frame), and let go, a held clip that ended loads its source again and
// starts over, telling its caller so; one still playing goes on to its end.
import { describe, expect, it, vi } from 'vitest';
import { holdAtEnd, loopByRewinding, wasLetGo } from './alpha-video';

const SOURCE = 'http://127.0.0.1:4100/t/idle/rain.mp4';

function clip(ended: boolean) {
  const media = document.createElement('video');
  media.src = SOURCE;
  Object.defineProperty(media, 'ended', { configurable: true, get: () => ended });
  const play = vi.spyOn(media, 'play').mockResolvedValue(undefined);
  const load = vi.spyOn(media, 'load').mockImplementation(() => {});
  loopByRewinding(media);
  return { media, play, load, end: () => ((ended = true), media.dispatchEvent(new Event('ended'))) };
}

describe('holdAtEnd', () => {
  it.each([
    { name: 'not held: the end starts it over', steps: ['end'], plays: 1, source: SOURCE, loads: 0, reloaded: [] },
    { name: 'held: the end stops it and lets go of its source', steps: ['hold', 'end'], plays: 0, source: null, loads: 1, reloaded: [] },
    {
      name: 'held, ended, let go: its source comes back and it starts over',
      steps: ['hold', 'end', 'release'],
      plays: 1,
      source: SOURCE,
      loads: 2,
      reloaded: [true],
    },
    {
      name: 'held and let go before its end: it goes on, then starts over at the end',
      steps: ['hold', 'release', 'end'],
      plays: 1,
      source: SOURCE,
      loads: 0,
      reloaded: [false],
    },
  ])('$name', ({ steps, plays, source, loads, reloaded }) => {
    const { media, play, load, end } = clip(false);
    const told: boolean[] = [];
    for (const step of steps) {
      if (step === 'end') end();
      if (step === 'hold') expect(holdAtEnd(media, true)).toBe(false);
      if (step === 'release') told.push(holdAtEnd(media, false));
    }
    expect(play).toHaveBeenCalledTimes(plays);
    if (plays > 0) expect(media.currentTime).toBe(0);
    expect(media.getAttribute('src')).toBe(source);
    expect(wasLetGo(media)).toBe(source === null);
    expect(load).toHaveBeenCalledTimes(loads);
    expect(told).toEqual(reloaded);
  });
});
