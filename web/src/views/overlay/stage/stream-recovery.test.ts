// @vitest-environment happy-dom
// A reply stream survives a passing fault of its media or its download:
// the steps taken for a run of fatal errors, and the player that takes
// them on a fake HLS player, plays the reply on after one media error,
// re-attaches a source that keeps failing at its start only after growing
// pauses, and fails it once when the errors keep coming: with the stream's
// text on screen, with the element-error text while it still loads.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeVideo, Logged } from '../../../testing/fake-video';
import { usePlayerFixture } from '../../../testing/player-fixture';
import { type AlphaVideoPlayer, ELEMENT_ERROR_GRACE_MS } from './player';
import { MEDIA_RECOVERY_PAUSES_MS, MEDIA_RECOVERY_WINDOW_MS, StreamRecovery, type RecoveryStep } from './stream-recovery';

vi.mock('./compositor', async () => ({ Compositor: (await import('../../../testing/fake-video')).FakeCompositor }));

// hls.js as the player uses it: attaching the media gives the element a
// fresh source (paused, as a real load leaves it), loading makes it ready
// to play, and every call is recorded.
const { FakeHls } = vi.hoisted(() => {
  type Handler = (event: string, data: Record<string, unknown>) => void;
  interface Media extends EventTarget {
    src: string;
    paused: boolean;
    readyState: number;
  }
  class FakeHls {
    static Events = {
      ERROR: 'hlsError',
      FRAG_BUFFERED: 'hlsFragBuffered',
      MEDIA_ATTACHING: 'hlsMediaAttaching',
      MEDIA_ATTACHED: 'hlsMediaAttached',
    };
    static made: FakeHls[] = [];
    // Loading makes the element ready to play (else it stays loading).
    static readies = true;
    static isSupported = () => true;
    calls: string[] = [];
    media: Media | null = null;
    private readonly handlers = new Map<string, Handler[]>();
    constructor() {
      FakeHls.made.push(this);
    }
    on(event: string, handler: Handler): void {
      this.handlers.set(event, [...(this.handlers.get(event) ?? []), handler]);
    }
    emit(event: string, data: Record<string, unknown> = {}): void {
      for (const handler of this.handlers.get(event) ?? []) handler(event, data);
    }
    attachMedia(media: Media): void {
      this.calls.push('attachMedia');
      this.emit(FakeHls.Events.MEDIA_ATTACHING);
      this.media = media;
      media.src = 'blob:stream';
      media.paused = true;
      queueMicrotask(() => this.emit(FakeHls.Events.MEDIA_ATTACHED));
    }
    loadSource(): void {
      this.calls.push('loadSource');
      queueMicrotask(() => {
        if (!this.media || !FakeHls.readies) return;
        this.media.readyState = 4;
        this.media.dispatchEvent(new Event('canplay'));
      });
    }
    recoverMediaError(): void {
      this.calls.push('recoverMediaError');
      if (this.media) this.attachMedia(this.media);
    }
    swapAudioCodec(): void {
      this.calls.push('swapAudioCodec');
    }
    startLoad(): void {
      this.calls.push('startLoad');
    }
    stopLoad(): void {
      this.calls.push('stopLoad');
    }
    destroy(): void {
      this.calls.push('destroy');
      this.handlers.clear();
    }
  }
  return { FakeHls };
});

vi.mock('./media', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./media')>()),
  loadHls: () => Promise.resolve(FakeHls),
}));

describe('StreamRecovery', () => {
  const W = MEDIA_RECOVERY_WINDOW_MS;
  const [P1, P2, P3, P4] = MEDIA_RECOVERY_PAUSES_MS;
  // Each error's time after the previous step was taken.
  it.each<[string, [string, number][], [RecoveryStep, number][]]>([
    ['one media error', [['mediaError', 0]], [['recover_media', P1]]],
    [
      'media errors that keep coming, each soon after a re-attachment',
      [['mediaError', 0], ['mediaError', P1 + 200], ['mediaError', P2 + 200], ['mediaError', P3 + 200], ['mediaError', P4 + 200]],
      [['recover_media', P1], ['swap_codec_and_recover', P2], ['recover_media', P3], ['recover_media', P4], ['fail', 0]],
    ],
    [
      'media errors far apart',
      [['mediaError', 0], ['mediaError', P1 + W + 1], ['mediaError', P1 + W + 1]],
      [['recover_media', P1], ['recover_media', P1], ['recover_media', P1]],
    ],
    [
      'one within the window of the last re-attachment, long after the first',
      [['mediaError', 0], ['mediaError', P1 + W], ['mediaError', P2 + W]],
      [['recover_media', P1], ['swap_codec_and_recover', P2], ['recover_media', P3]],
    ],
    ['a lost download, then another', [['networkError', 0], ['networkError', 60_000]], [['restart_load', 0], ['fail', 0]]],
    ['a download lost after a media error', [['mediaError', 0], ['networkError', 100]], [['recover_media', P1], ['restart_load', 0]]],
    ['a fault of another kind', [['muxError', 0]], [['fail', 0]]],
  ])('%s', (_name, errors, want) => {
    const recovery = new StreamRecovery();
    let at = 0;
    const steps = errors.map(([type, after]) => {
      at += after;
      const { step, afterMs } = recovery.next(type, at);
      return [step, afterMs];
    });
    expect(steps).toEqual(want);
  });

  it('counts the wait before a re-attachment as the error being mended', () => {
    const recovery = new StreamRecovery();
    expect(recovery.waiting(0)).toBe(false);
    recovery.next('mediaError', 1000);
    expect([recovery.waiting(1000), recovery.waiting(1000 + P1), recovery.waiting(1000 + P1 + 1)]).toEqual([true, true, false]);
  });
});

describe('a reply stream that meets a fatal error', () => {
  let videos: FakeVideo[];
  let logged: Logged[];
  let errors: string[];
  let cycled: string[];
  let failed: string[];
  let player: AlphaVideoPlayer;

  const fixture = usePlayerFixture();
  beforeEach(() => {
    FakeHls.made = [];
    FakeHls.readies = true;
    ({ player, videos } = fixture);
    ({ logged, errors, cycled, failed } = fixture.reports);
  });

  // Her idle, then the reply "r1" on screen; its HLS player and element.
  async function showReply(): Promise<{ hls: InstanceType<typeof FakeHls>; video: FakeVideo }> {
    const idle = { id: 'idle', url: '/idle.mp4', loop: true, audible: false };
    await player.setPlayback({ ambient: idle, reply: { id: 'r1', url: '/stream/r1/index.m3u8', loop: false, audible: true } });
    const hls = FakeHls.made.at(-1);
    const video = videos.find((v) => v.src === 'blob:stream');
    if (!hls || !video) throw new Error('the reply was not loaded');
    expect(video.paused).toBe(false);
    expect(events('source_activated').map((line) => line.id)).toContain('r1');
    return { hls, video };
  }

  const events = (name: string) => logged.filter((line) => line.event === name);

  // Her idle, then the reply `id` asked for while its stream never gets
  // ready by itself; the showing, its HLS player and element.
  async function startReply(id: string) {
    const idle = { id: 'idle', url: '/idle.mp4', loop: true, audible: false };
    await player.setPlayback({ ambient: idle, reply: null });
    FakeHls.readies = false;
    const showing = player.setPlayback({ ambient: idle, reply: { id, url: `/stream/${id}/index.m3u8`, loop: false, audible: true } });
    await vi.waitFor(() => expect(FakeHls.made).toHaveLength(1));
    const hls = FakeHls.made[0]!;
    const video = videos.find((v) => v.src === 'blob:stream')!;
    return { showing, hls, video };
  }

  const fatal = (hls: InstanceType<typeof FakeHls>, type: string, details: string) =>
    hls.emit(FakeHls.Events.ERROR, { fatal: true, type, details, error: new Error(`${details} happened`) });

  it('re-attaches the media after one media error, and the reply plays on to its end', async () => {
    const { hls, video } = await showReply();
    video.currentTime = 1;
    video.error = { code: 4, message: 'decoder refused the caps' };
    video.dispatchEvent(new Event('error'));
    fatal(hls, 'mediaError', 'bufferAppendError');
    await vi.advanceTimersByTimeAsync(ELEMENT_ERROR_GRACE_MS * 2);
    expect(hls.calls.filter((call) => call !== 'loadSource')).toEqual(['attachMedia', 'recoverMediaError', 'attachMedia']);
    // The re-attached element plays again.
    expect(video.paused).toBe(false);
    expect(events('stream_recovered')).toEqual([
      expect.objectContaining({
        id: 'r1',
        level: 'warn',
        data: expect.objectContaining({
          type: 'mediaError',
          details: 'bufferAppendError',
          step: 'recover_media',
          error: 'bufferAppendError happened',
          mediaErrorCode: 4,
          mediaErrorMessage: 'decoder refused the caps',
        }),
      }),
    ]);
    // The element's own error was only logged.
    expect(events('media_error').map((line) => line.level)).toEqual(['warn']);
    video.error = null;
    video.currentTime = 2;
    video.ended = true;
    video.dispatchEvent(new Event('ended'));
    expect(cycled).toEqual(['r1']);
    expect(failed).toEqual([]);
    expect(errors).toEqual([]);
    expect(events('stream_failed')).toEqual([]);
  });

  it.each<[string, boolean]>([
    ['hls.js attaches the media afresh itself', true],
    ['hls.js leaves the element failed', false],
  ])('mends an element that fails before the stream is ready to play: %s', async (_name, hlsResets) => {
    const { showing, hls, video } = await startReply('r3');
    // WebKit's Media Source fails the load (media error 4) and closes.
    video.error = { code: 4, message: 'Failed to push buffer' };
    video.dispatchEvent(new Event('error'));
    if (hlsResets) {
      hls.emit(FakeHls.Events.ERROR, { fatal: false, type: 'mediaError', details: 'mediaSourceRequiresReset' });
      hls.recoverMediaError();
    }
    await vi.advanceTimersByTimeAsync(ELEMENT_ERROR_GRACE_MS * 2);
    expect(hls.calls.filter((call) => call === 'recoverMediaError')).toHaveLength(1);
    expect(events('stream_recovered')).toEqual([
      expect.objectContaining({
        id: 'r3',
        data: expect.objectContaining({
          details: hlsResets ? 'mediaSourceRequiresReset' : 'mediaElementError',
          step: 'recover_media',
          mediaErrorCode: 4,
          mediaErrorMessage: 'Failed to push buffer',
        }),
      }),
    ]);
    // The fresh attachment loads; the reply shows.
    video.error = null;
    video.readyState = 4;
    video.dispatchEvent(new Event('canplay'));
    await showing;
    expect(events('source_activated').map((line) => line.id)).toContain('r3');
    expect(video.paused).toBe(false);
    expect(errors).toEqual([]);
    expect(events('load_failed')).toEqual([]);
  });

  it('fails the reply once, with the stream text, when media errors keep coming', async () => {
    const { hls } = await showReply();
    // Each re-attachment fails again soon after it is taken.
    for (const pause of [...MEDIA_RECOVERY_PAUSES_MS, 0]) {
      fatal(hls, 'mediaError', 'bufferAppendError');
      await vi.advanceTimersByTimeAsync(pause + 200);
    }
    expect(hls.calls.filter((call) => call === 'recoverMediaError' || call === 'swapAudioCodec')).toEqual([
      'recoverMediaError',
      'swapAudioCodec',
      'recoverMediaError',
      'recoverMediaError',
      'recoverMediaError',
    ]);
    expect(events('stream_recovered').map((line) => line.data.step)).toEqual([
      'recover_media',
      'swap_codec_and_recover',
      'recover_media',
      'recover_media',
    ]);
    expect(events('stream_failed')).toHaveLength(1);
    expect(events('stream_failed')[0]).toMatchObject({ id: 'r1', level: 'error', data: { details: 'bufferAppendError' } });
    expect(errors).toEqual(['视频流已中断（bufferAppendError），请重试。']);
    expect(failed).toEqual(['r1']);
    expect(cycled).toEqual([]);
  });

  it('re-attaches a Media Source that fails at its start again and again after growing pauses, and the reply shows', async () => {
    const { showing, hls, video } = await startReply('r4');
    const attached = () => hls.calls.filter((call) => call === 'attachMedia').length;
    // WebKit closes each fresh Media Source soon after it opens, as many
    // times as the recovery takes steps; the element and hls.js both report it.
    for (const pause of MEDIA_RECOVERY_PAUSES_MS) {
      const before = attached();
      video.error = { code: 4, message: 'Failed to push buffer' };
      video.dispatchEvent(new Event('error'));
      fatal(hls, 'mediaError', 'mediaSourceRequiresReset');
      // Not attached again at once: the busy moment would fail it again.
      await vi.advanceTimersByTimeAsync(pause - 1);
      expect(attached()).toBe(before);
      await vi.advanceTimersByTimeAsync(1);
      expect(attached()).toBe(before + 1);
      await vi.advanceTimersByTimeAsync(170);
    }
    // The last attachment holds: the reply shows, and nothing failed.
    video.error = null;
    video.readyState = 4;
    video.dispatchEvent(new Event('canplay'));
    await showing;
    expect(events('source_activated').map((line) => line.id)).toContain('r4');
    expect(events('stream_recovered').map((line) => line.data.afterMs)).toEqual([...MEDIA_RECOVERY_PAUSES_MS]);
    expect(events('stream_failed')).toEqual([]);
    expect(errors).toEqual([]);
    expect(failed).toEqual([]);
  });

  it('loads a lost stream again once, and fails at the second loss', async () => {
    const { hls } = await showReply();
    fatal(hls, 'networkError', 'fragLoadError');
    expect(hls.calls).toContain('startLoad');
    expect(events('stream_recovered').map((line) => line.data.step)).toEqual(['restart_load']);
    expect(errors).toEqual([]);
    fatal(hls, 'networkError', 'fragLoadError');
    expect(errors).toEqual(['视频流已中断（fragLoadError），请重试。']);
    expect(failed).toEqual(['r1']);
  });

  // A stream that was never ready to play fails its load as an element
  // that could not load does; the stream's detail goes only to the log.
  it.each<[string, { code: number; message: string } | null, string]>([
    ['the element holds an error', { code: 4, message: 'Failed to push buffer' }, '视频加载失败（错误 4）。请检查文件是否可访问，以及视频格式是否受支持。'],
    ['the element holds none', null, '视频加载失败（错误 未知）。请检查文件是否可访问，以及视频格式是否受支持。'],
  ])('fails a stream that cannot be mended while it still loads with the element-error text: %s', async (_name, error, text) => {
    const { showing, hls, video } = await startReply('r2');
    video.error = error;
    // Before it is ready to play.
    fatal(hls, 'muxError', 'fragParsingError');
    await expect(showing).rejects.toThrow(text);
    expect(events('stream_failed')).toHaveLength(1);
    expect(events('stream_failed')[0]).toMatchObject({ id: 'r2', data: { details: 'fragParsingError' } });
    expect(events('load_failed').map((line) => line.data.error)).toEqual([text]);
    expect(errors).toEqual([text]);
    expect(failed).toEqual(['r2']);
  });
});
