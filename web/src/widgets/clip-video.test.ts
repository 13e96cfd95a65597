// @vitest-environment happy-dom
// A looping clip starts over by itself at its end, the element's own loop
// left unset: on its "ended", or when it stops on its last frame and says
// it waits. Waiting anywhere else, or while paused, is left alone.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { videosMade } from '../testing/fake-video';
import { clipVideo } from './alpha-video';

afterEach(() => vi.restoreAllMocks());

describe('a looping clip video', () => {
  it.each<[string, { time: number; paused: boolean; event: string }, boolean]>([
    ['its end', { time: 2, paused: true, event: 'ended' }, true],
    ['waiting on its last frame', { time: 1.95, paused: false, event: 'waiting' }, true],
    ['stalled on its last frame', { time: 1.95, paused: false, event: 'stalled' }, true],
    ['waiting in its middle', { time: 1, paused: false, event: 'waiting' }, false],
    ['stalled on its last frame while paused', { time: 1.95, paused: true, event: 'stalled' }, false],
  ])('%s', (_name, at, rewound) => {
    const videos = videosMade();
    clipVideo({ loop: true });
    const video = videos[0];
    if (!video) throw new Error('no video made');
    const play = vi.spyOn(video, 'play');
    Object.assign(video, { currentTime: at.time, paused: at.paused, duration: 2 });
    video.dispatchEvent(new Event(at.event));
    expect(video.loop).toBe(false);
    expect(video.currentTime).toBe(rewound ? 0 : at.time);
    expect(play).toHaveBeenCalledTimes(rewound ? 1 : 0);
  });

  it('a clip that does not loop stays at its end', () => {
    const videos = videosMade();
    clipVideo({ loop: false });
    const video = videos[0];
    if (!video) throw new Error('no video made');
    Object.assign(video, { currentTime: 2, paused: true, ended: true });
    video.dispatchEvent(new Event('ended'));
    expect(video.currentTime).toBe(2);
  });
});
