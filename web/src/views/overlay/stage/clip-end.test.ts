// @vitest-environment happy-dom
// A clip that stops moving: at its end it counts as ended (a loop starts
// over), an action stopped short of it is given up, and the player hands
// either back to her idle once, with the log saying why.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeVideo, Logged } from '../../../testing/fake-video';
import { usePlayerFixture } from '../../../testing/player-fixture';
import { ACTION_STILL_MS, END_STILL_MS, LOOP_END_STILL_MS, LOOP_STUCK_MS, clipStop, type ClipProgress } from './clip-end';
import { HEALTH_INTERVAL_MS, LOOP_END_WATCH_MS, type AlphaVideoPlayer } from './player';

vi.mock('./compositor', async () => ({ Compositor: (await import('../../../testing/fake-video')).FakeCompositor }));

describe('clipStop', () => {
  const playing: ClipProgress = { loop: false, reply: false, ended: false, time: 1, duration: 2, stillMs: 0, waiting: false };
  it.each<[string, Partial<ClipProgress>, ReturnType<typeof clipStop>]>([
    ['moving', {}, null],
    ['the element ended', { ended: true }, 'at_end'],
    ['still on the last frame', { time: 1.99, stillMs: END_STILL_MS }, 'at_end'],
    ['two frames short of the end', { time: 1.87, stillMs: END_STILL_MS }, 'at_end'],
    ['on the last frame, only a frame late', { time: 1.99, stillMs: END_STILL_MS - 100 }, null],
    ['waiting for data on the last frame', { time: 1.99, waiting: true }, 'at_end'],
    ['waiting for data in its middle', { waiting: true }, null],
    ['a reply still on its last frame', { reply: true, time: 1.99, stillMs: END_STILL_MS }, 'at_end'],
    ['an action still in its middle', { stillMs: ACTION_STILL_MS }, 'given_up'],
    ['an action briefly still in its middle', { stillMs: ACTION_STILL_MS - 1 }, null],
    ['a reply still in its middle (its stream may catch up)', { reply: true, stillMs: ACTION_STILL_MS * 2 }, null],
    ['a duration not known yet', { time: 0, duration: Number.NaN, stillMs: END_STILL_MS }, null],
    ['a looping idle still at its end (it starts over)', { loop: true, time: 1.99, stillMs: LOOP_END_STILL_MS }, 'at_end'],
    ['a looping idle on its last frame, only a frame late', { loop: true, time: 1.99, stillMs: LOOP_END_STILL_MS - 100 }, null],
    ['a looping idle still in its middle', { loop: true, stillMs: ACTION_STILL_MS * 2 }, null],
  ])('%s', (_name, change, want) => {
    expect(clipStop({ ...playing, ...change })).toBe(want);
  });
});

describe('a clip that stops without ending', () => {
  let videos: FakeVideo[];
  let logged: Logged[];
  let ambientEnded: string[];
  let player: AlphaVideoPlayer;

  const fixture = usePlayerFixture();
  beforeEach(() => {
    ({ player, videos } = fixture);
    ({ logged, ambientEnded } = fixture.reports);
  });

  // Plays the action clip "wave" (no loop) and answers its element.
  async function playAction(): Promise<FakeVideo> {
    await player.setPlayback({ ambient: { id: 'wave', url: '/wave.mp4', loop: false, audible: true }, reply: null });
    const video = videos.find((v) => v.src === '/wave.mp4');
    if (!video) throw new Error('the action was not loaded');
    expect(video.paused).toBe(false);
    return video;
  }

  // Moves the clip's media time in steps of a 15 fps frame up to `until`,
  // with the page's timers running meanwhile.
  async function advance(video: FakeVideo, until: number): Promise<void> {
    while (video.currentTime < until - 1e-9) {
      video.currentTime = Math.min(until, video.currentTime + 1 / 15);
      await vi.advanceTimersByTimeAsync(1000 / 15);
    }
  }

  const events = (name: string) => logged.filter((line) => line.event === name);

  it('ends an action that stands still on its last frame, once', async () => {
    const video = await playAction();
    await advance(video, 1.99);
    expect(ambientEnded).toEqual([]);
    await vi.advanceTimersByTimeAsync(END_STILL_MS + 500);
    expect(ambientEnded).toEqual(['wave']);
    expect(events('playback_stuck').map((line) => line.data.verdict)).toEqual(['at_end']);
    expect(events('playback_ended').map((line) => line.id)).toEqual(['wave']);
    // The element's own end arriving late changes nothing.
    video.ended = true;
    video.dispatchEvent(new Event('ended'));
    await vi.advanceTimersByTimeAsync(ACTION_STILL_MS);
    expect(ambientEnded).toEqual(['wave']);
  });

  it('ends an action at once when its element waits for data on the last frame, and logs no media warning', async () => {
    const video = await playAction();
    await advance(video, 1.0);
    video.dispatchEvent(new Event('waiting'));
    expect(ambientEnded).toEqual([]);
    expect(events('media_waiting')).toHaveLength(1);
    await advance(video, 1.99);
    video.dispatchEvent(new Event('stalled'));
    expect(ambientEnded).toEqual(['wave']);
    expect(events('playback_stuck')[0]?.data).toMatchObject({ mediaEvent: 'stalled', verdict: 'at_end' });
    expect(events('media_stalled')).toEqual([]);
  });

  it('ends an action whose element ended while it was switching in', async () => {
    const video = await playAction();
    video.currentTime = 2;
    video.ended = true;
    await vi.advanceTimersByTimeAsync(500);
    expect(ambientEnded).toEqual(['wave']);
    expect(events('playback_stuck')[0]?.data).toMatchObject({ ended: true, verdict: 'at_end' });
  });

  it('gives up an action that stops short of its end, and not sooner', async () => {
    const video = await playAction();
    await advance(video, 0.8);
    await vi.advanceTimersByTimeAsync(ACTION_STILL_MS - 1000);
    expect(ambientEnded).toEqual([]);
    await vi.advanceTimersByTimeAsync(1500);
    expect(ambientEnded).toEqual(['wave']);
    expect(events('playback_stuck').map((line) => line.data.verdict)).toEqual(['given_up']);
  });

  it('starts a looping idle over at its end, by its "ended" or standing still there, and never gives it up', async () => {
    await player.setPlayback({ ambient: { id: 'idle', url: '/idle.mp4', loop: true, audible: false }, reply: null });
    const idle = videos.find((v) => v.src === '/idle.mp4');
    if (!idle) throw new Error('the idle was not loaded');
    await advance(idle, 1.0);
    // Played from memory: "stalled" there says only that no bytes came.
    idle.dispatchEvent(new Event('stalled'));
    await vi.advanceTimersByTimeAsync(LOOP_STUCK_MS - HEALTH_INTERVAL_MS);
    expect(idle.currentTime).toBeCloseTo(1.0);
    expect(events('media_stalled')).toEqual([]);
    await advance(idle, 1.5);

    await advance(idle, 2);
    idle.ended = true;
    idle.paused = true;
    idle.dispatchEvent(new Event('ended'));
    expect([idle.currentTime, idle.paused]).toEqual([0, false]);

    // Stopped on its last frame without "ended": she stands still there a
    // few frames' time, not for two health intervals.
    await advance(idle, 1.99);
    await vi.advanceTimersByTimeAsync(LOOP_END_STILL_MS / 4);
    expect(idle.currentTime).toBeCloseTo(1.99);
    await vi.advanceTimersByTimeAsync(LOOP_END_STILL_MS + 2 * LOOP_END_WATCH_MS);
    // Over, not stuck: a loop at its end is no fault to report.
    expect([idle.currentTime, idle.paused]).toEqual([0, false]);
    expect(events('playback_stuck')).toEqual([]);
    expect(ambientEnded).toEqual([]);
    expect(idle.loop).toBe(false);
  });

  it('starts a looping idle over when it stays still in its middle, logging it once until she moves again', async () => {
    await player.setPlayback({ ambient: { id: 'idle', url: '/idle.mp4', loop: true, audible: false }, reply: null });
    const idle = videos.find((v) => v.src === '/idle.mp4');
    if (!idle) throw new Error('the idle was not loaded');
    await advance(idle, 0.8);
    await vi.advanceTimersByTimeAsync(LOOP_STUCK_MS - HEALTH_INTERVAL_MS);
    expect(idle.currentTime).toBeCloseTo(0.8);
    await vi.advanceTimersByTimeAsync(2 * HEALTH_INTERVAL_MS);
    expect([idle.currentTime, idle.paused]).toEqual([0, false]);
    expect(events('playback_stuck').map((line) => [line.id, line.data.verdict])).toEqual([['idle', 'restarted']]);
    // Still standing at her first frame: started over again, not logged again.
    await vi.advanceTimersByTimeAsync(LOOP_STUCK_MS + 2 * HEALTH_INTERVAL_MS);
    expect(events('playback_stuck')).toHaveLength(1);
    // She moves, then freezes again: that is a new standstill to tell of.
    await advance(idle, 0.6);
    await vi.advanceTimersByTimeAsync(2 * HEALTH_INTERVAL_MS);
    await vi.advanceTimersByTimeAsync(LOOP_STUCK_MS + HEALTH_INTERVAL_MS);
    expect(idle.currentTime).toBe(0);
    expect(events('playback_stuck')).toHaveLength(2);
    expect(ambientEnded).toEqual([]);
  });

  it('leaves a frozen action alone while she is paused', async () => {
    const action = await playAction();
    await advance(action, 1.99);
    player.setPaused(true);
    await vi.advanceTimersByTimeAsync(ACTION_STILL_MS * 2);
    expect(ambientEnded).toEqual([]);
    expect(events('playback_stuck')).toEqual([]);
  });
});
