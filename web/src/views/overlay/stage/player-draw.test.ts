// @vitest-environment happy-dom
// When the player draws: the canvas keeps its last picture (and its size)
// until a frame of the clip on screen can be drawn, and each draw says
// whether its picture changed, which decides whether her hit shape is read.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeCompositor, FakeVideo } from '../../../testing/fake-video';
import { usePlayerFixture } from '../../../testing/player-fixture';
import type { AlphaVideoPlayer } from './player';

vi.mock('./compositor', async () => ({ Compositor: (await import('../../../testing/fake-video')).FakeCompositor }));

describe('drawing her frames', () => {
  let player: AlphaVideoPlayer;
  let videos: FakeVideo[];
  let compositor: FakeCompositor;
  let canvas: HTMLCanvasElement;
  let drawn: boolean[];

  const fixture = usePlayerFixture();
  beforeEach(async () => {
    ({ player, videos } = fixture);
    // The player's own parts, reached as its owner cannot: the fake
    // compositor it drew with, its canvas, and its callbacks.
    const inside = player as unknown as { compositor: FakeCompositor; canvas: HTMLCanvasElement; callbacks: { onFrameDrawn: unknown } };
    compositor = inside.compositor;
    canvas = inside.canvas;
    drawn = [];
    inside.callbacks.onFrameDrawn = (_gl: unknown, changed: boolean) => drawn.push(changed);
    await player.setPlayback({ ambient: { id: 'idle', url: '/idle.mp4', loop: true, audible: false }, reply: null });
  });

  it('keeps the canvas, its size and picture, until a frame of the clip can be drawn on it', async () => {
    expect(videos[0]?.src).toBe('/idle.mp4');
    canvas.width = 300;
    canvas.height = 150;
    compositor.holdsFrame = () => false;
    await vi.advanceTimersByTimeAsync(100);
    expect([canvas.width, canvas.height, drawn.length]).toEqual([300, 150, 0]);
    compositor.holdsFrame = () => true;
    await vi.advanceTimersByTimeAsync(100);
    // The page lays nothing out here: her box is 1 × 1.
    expect([canvas.width, canvas.height]).toEqual([1, 1]);
    expect(drawn.length).toBeGreaterThan(0);
  });

  it('says which texture could not be made again when the graphics context comes back', async () => {
    await vi.advanceTimersByTimeAsync(100);
    compositor.createTexture = () => {
      throw new Error('无法创建视频纹理。');
    };
    canvas.dispatchEvent(new Event('webglcontextrestored'));
    expect(fixture.reports.errors.at(-1)).toBe('显卡恢复失败：无法恢复视频纹理。');
    expect(fixture.reports.logged.map((l) => l.event)).toContain('webgl_context_restored');
  });

  it('says a redraw of the same frame did not change, and a new frame did', async () => {
    await vi.advanceTimersByTimeAsync(100);
    drawn.length = 0;
    player.redraw();
    await vi.advanceTimersByTimeAsync(50);
    expect(drawn).toEqual([false]);
    videos[0]!.currentTime = 1 / 15;
    await vi.advanceTimersByTimeAsync(50);
    expect(drawn).toEqual([false, true]);
  });
});
