// @vitest-environment happy-dom
// What the player says of itself to an owner that shows it: a few words of
// status on each change, and the last error in a paragraph after its canvas
// unless the owner (the pet's window) asks for none.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeCompositor, FakeVideo } from '../../../testing/fake-video';
import { usePlayerFixture } from '../../../testing/player-fixture';
import type { PlaybackPlan } from './plan';
import type { PlayerStatus } from './player';

vi.mock('./compositor', async () => ({ Compositor: (await import('../../../testing/fake-video')).FakeCompositor }));

const IDLE: PlaybackPlan = { ambient: { id: 'idle', url: '/idle.mp4', loop: true, audible: false }, reply: null };
const WAVE: PlaybackPlan = { ambient: { id: 'wave', url: '/wave.mp4', loop: false, audible: true }, reply: null };
const LOAD_FAILED = '视频加载失败（错误 4）。请检查文件是否可访问，以及视频格式是否受支持。';

// The next load of `video` fails as an element error with code 4.
function failNextLoad(video: FakeVideo): void {
  const load = video.load;
  video.load = function (this: FakeVideo) {
    if (!this.src) return load.call(this);
    this.load = load;
    this.error = { code: 4, message: 'unsupported' };
    queueMicrotask(() => this.dispatchEvent(new Event('error')));
  };
}

const errorLine = (canvas: HTMLCanvasElement) => canvas.nextElementSibling as HTMLElement | null;

describe('the player status', () => {
  const statuses: PlayerStatus[] = [];
  const fixture = usePlayerFixture(false, { onStatus: (status) => void statuses.push(status) });
  beforeEach(() => void (statuses.length = 0));

  it.each<[string, (f: typeof fixture) => Promise<void>, PlayerStatus[]]>([
    ['a clip loads, then plays', (f) => f.player.setPlayback(IDLE), ['正在缓冲下一段视频…', '播放中']],
    [
      'a clip comes on screen while paused',
      async (f) => {
        f.player.setPaused(true);
        await f.player.setPlayback(IDLE);
      },
      ['正在缓冲下一段视频…', '已暂停'],
    ],
    [
      'paused and resumed',
      async (f) => {
        await f.player.setPlayback(IDLE);
        f.player.setPaused(true);
        f.player.setPaused(false);
      },
      ['正在缓冲下一段视频…', '播放中', '已暂停', '播放中'],
    ],
    [
      'a load fails',
      async (f) => {
        failNextLoad(f.videos[0]!);
        await f.player.setPlayback(IDLE).catch(() => {});
      },
      ['正在缓冲下一段视频…', '视频加载失败'],
    ],
    [
      'the clip on screen asked for again (nothing to say)',
      async (f) => {
        await f.player.setPlayback(IDLE);
        await f.player.setPlayback(IDLE);
      },
      ['正在缓冲下一段视频…', '播放中'],
    ],
  ])('%s', async (_name, act, want) => {
    await act(fixture);
    expect(statuses).toEqual(want);
  });
});

describe('the error paragraph', () => {
  const fixture = usePlayerFixture(false, { showErrorOverlay: true });

  it('shows the last error after the canvas as an alert, and hides once a clip is ready again', async () => {
    const line = errorLine(fixture.canvas);
    expect([line?.className, line?.getAttribute('role'), line?.hidden]).toEqual(['player-error', 'alert', true]);
    failNextLoad(fixture.videos[0]!);
    await expect(fixture.player.setPlayback(IDLE)).rejects.toThrow(LOAD_FAILED);
    expect([line?.textContent, line?.hidden]).toEqual([LOAD_FAILED, false]);
    expect(fixture.reports.errors).toEqual([LOAD_FAILED]);
    await fixture.player.setPlayback(WAVE);
    expect(line?.hidden).toBe(true);
    fixture.player.dispose();
    expect(errorLine(fixture.canvas)).toBeNull();
  });
});

describe('the pet window’s player', () => {
  const fixture = usePlayerFixture();

  it('adds nothing after its canvas and still reports the error', async () => {
    failNextLoad(fixture.videos[0]!);
    await fixture.player.setPlayback(IDLE).catch(() => {});
    expect(errorLine(fixture.canvas)).toBeNull();
    expect(fixture.reports.errors).toEqual([LOAD_FAILED]);
  });
});

// Plays the idle clip with the trim measured as a quarter of her height and
// answers what the last draw placed: bottom-aligned or not, and the trim.
async function lastPlacing(f: ReturnType<typeof usePlayerFixture>): Promise<{ placed: unknown; measured: boolean }> {
  const compositor = (f.player as unknown as { compositor: FakeCompositor }).compositor;
  const draws: [boolean, number][] = [];
  const measured = vi.fn(() => 0.25);
  compositor.measureTrim = measured;
  compositor.drawFitted = ((_texture: unknown, _frame: unknown, alignBottom: boolean, trim: number) =>
    void draws.push([alignBottom, trim])) as () => void;
  await f.player.setPlayback(IDLE);
  await vi.advanceTimersByTimeAsync(100);
  return { placed: draws.at(-1), measured: measured.mock.calls.length > 0 };
}

describe('a player standing her on the bottom edge', () => {
  const fixture = usePlayerFixture();
  it('pushes the empty rows under her below it', async () => {
    expect(await lastPlacing(fixture)).toEqual({ placed: [true, 0.25], measured: true });
  });
});

describe('a player without bottom alignment', () => {
  const fixture = usePlayerFixture(false, { alignBottom: false });
  it('centres the picture and measures no trim', async () => {
    expect(await lastPlacing(fixture)).toEqual({ placed: [false, 0], measured: false });
  });
});
