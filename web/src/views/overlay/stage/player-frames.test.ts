// @vitest-environment happy-dom
// What the player counts of her frames: each frame is timed from the one
// before it on screen, never across the time its clip was not showing.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { perfCounters, resetPerfForTests } from '../../../perf';
import type { FakeVideo, FramedVideo } from '../../../testing/fake-video';
import { usePlayerFixture } from '../../../testing/player-fixture';
import type { AlphaVideoPlayer } from './player';

vi.mock('./compositor', async () => ({ Compositor: (await import('../../../testing/fake-video')).FakeCompositor }));

const idle = { id: 'idle', url: '/idle.mp4', loop: true, audible: false };
const other = { id: 'idle-2', url: '/idle-2.mp4', loop: true, audible: false };
const FRAME_MS = 40;

describe('her frames', () => {
  let player: AlphaVideoPlayer;
  let videos: FakeVideo[];
  const fixture = usePlayerFixture(true);
  beforeEach(async () => {
    ({ player, videos } = fixture);
    resetPerfForTests();
    await player.setPlayback({ ambient: idle, reply: null });
    await vi.advanceTimersByTimeAsync(FRAME_MS);
  });

  // `count` frames of the element, one every 40 ms.
  const play = async (video: FakeVideo | undefined, count: number) => {
    for (let i = 0; i < count; i += 1) {
      await vi.advanceTimersByTimeAsync(FRAME_MS);
      (video as FramedVideo).present(video!.currentTime + FRAME_MS / 1000);
    }
  };

  const cases: { name: string; away: () => Promise<void>; back: () => Promise<void> }[] = [
    {
      name: 'another clip showed meanwhile',
      away: async () => {
        await player.setPlayback({ ambient: other, reply: null });
        await play(videos[1], 500);
      },
      back: () => player.setPlayback({ ambient: idle, reply: null }),
    },
    {
      name: 'the player was paused meanwhile',
      away: async () => {
        player.setPaused(true);
        await vi.advanceTimersByTimeAsync(20_000);
      },
      back: async () => player.setPaused(false),
    },
  ];
  for (const c of cases) {
    it(`times a frame from the one before it on screen: ${c.name}`, async () => {
      await play(videos[0], 5);
      await c.away();
      await c.back();
      await play(videos[0], 5);
      const counted = perfCounters();
      expect(counted.maxFrameMs).toBe(FRAME_MS);
      expect(counted.frozenFrames).toBe(0);
      expect(counted.framesTotal).toBeGreaterThanOrEqual(8);
    });
  }
});
