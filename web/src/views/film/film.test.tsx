// @vitest-environment happy-dom
// The film view on a fake bridge: what it loads for each kind of item, the
// volume, its classes, and the one close whatever ends it.
import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell, type FakeShell } from '../../testing/fake-shell';
import { FilmView } from './film';
import { filmVolume, readFilmItem } from './film-model';
import { settle } from '../../testing/settle';

let shell: FakeShell;
let root: HTMLElement;
const q = <T extends Element>(selector: string) => root.querySelector(selector) as T;
const closes = () => shell.calls.filter((c) => c.command === 'close_film').length;
const logged = (event: string) =>
  shell.calls.filter((c) => c.command === 'log_client_event' && c.args.event === event).map((c) => c.args);

const ID = '0190a5b2c3d47f10a123456789abcdef';

async function mount(search: string) {
  window.history.replaceState(null, '', `/index.html${search}`);
  render(<FilmView picker={null} />, root);
  // Effects run after a frame, the ready class one frame later.
  await settle(1, 50);
  await settle(1, 50);
}

beforeEach(() => {
  vi.useFakeTimers();
  shell = installFakeShell({ close_film: () => null, log_client_event: () => null });
  root = document.createElement('div');
  document.body.appendChild(root);
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(() => Promise.resolve());
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
});

afterEach(() => {
  render(null, root);
  root.remove();
  removeFakeShell();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('film item', () => {
  it.each([
    ['?view=film&media=m1&kind=image&volume=40', 'm1', true, 'chat-media-image/m1', null, 0.4],
    ['?view=film&media=m1&kind=video&volume=100', 'm1', false, 'chat-media-cover/m1', 'chat-media-video/m1', 1],
    ['?view=film&media=m1&volume=0', 'm1', false, 'chat-media-cover/m1', 'chat-media-video/m1', 0],
    ['?view=film&media=m1&kind=IMAGE&volume=150', 'm1', false, 'chat-media-cover/m1', 'chat-media-video/m1', 1],
    ['?view=film&film=f1&volume=50', 'f1', false, 'film-cover/f1', 'film/f1', 0.5],
    ['?view=film&media=m1&film=f1&kind=image', 'm1', true, 'chat-media-image/m1', null, 1],
    ['?view=film', '', false, 'film-cover/', null, 1],
  ])('%s', (search, itemId, imageMode, posterPath, mediaPath, volume) => {
    expect(readFilmItem(search)).toEqual({ itemId, imageMode, posterPath, mediaPath, volume });
  });

  it('holds the volume to 0..1', () => {
    expect([filmVolume('150'), filmVolume('-5'), filmVolume('abc'), filmVolume('25'), filmVolume(null)]).toEqual([
      1, 0, 1, 0.25, 1,
    ]);
  });
});

describe('film view', () => {
  it('plays a moment from its stream address and closes once at its end', async () => {
    await mount(`?view=film&film=${ID}&volume=150`);
    const film = q<HTMLElement>('.film');
    expect(film.classList.contains('is-ready')).toBe(true);
    expect(film.classList.contains('is-playing')).toBe(false);
    expect(q<HTMLImageElement>('.film-poster').src).toBe(`http://127.0.0.1:4242/token/stream/film-cover/${ID}`);
    const video = q<HTMLVideoElement>('.film-video');
    expect(video.src).toBe(`http://127.0.0.1:4242/token/stream/film/${ID}`);
    expect(video.volume).toBe(1);
    video.dispatchEvent(new Event('playing'));
    await settle(1, 50);
    expect(film.classList.contains('is-playing')).toBe(true);
    video.dispatchEvent(new Event('ended'));
    root.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    await settle(1, 50);
    expect(closes()).toBe(1);
  });

  // The engine's frame callback where it has one, else the first time
  // update past zero; logged once, and not after the view closed.
  describe.each([
    ['with a frame callback', true],
    ['from the time updates', false],
  ])('logs film_playing at the first frame %s', (_name, withCallback) => {
    let frameCallbacks: ((now: number, metadata: { mediaTime: number }) => void)[];
    beforeEach(() => {
      frameCallbacks = [];
      const proto = HTMLVideoElement.prototype as unknown as Record<string, unknown>;
      if (withCallback) {
        proto.requestVideoFrameCallback = (cb: (now: number, metadata: { mediaTime: number }) => void) =>
          frameCallbacks.push(cb);
        proto.cancelVideoFrameCallback = () => undefined;
      }
    });
    afterEach(() => {
      const proto = HTMLVideoElement.prototype as unknown as Record<string, unknown>;
      delete proto.requestVideoFrameCallback;
      delete proto.cancelVideoFrameCallback;
    });
    const sized = (video: HTMLVideoElement, width: number, height: number) => {
      Object.defineProperty(video, 'videoWidth', { value: width, configurable: true });
      Object.defineProperty(video, 'videoHeight', { value: height, configurable: true });
    };
    const showFrame = (video: HTMLVideoElement, at: number, size: [number, number] = [360, 540]) => {
      sized(video, ...size);
      Object.defineProperty(video, 'currentTime', { value: at, configurable: true });
      if (withCallback) frameCallbacks.splice(0).forEach((cb) => cb(0, { mediaTime: at }));
      else video.dispatchEvent(new Event('timeupdate'));
    };

    it('once, with its media time, once playback runs', async () => {
      await mount(`?view=film&film=${ID}&volume=50`);
      const video = q<HTMLVideoElement>('.film-video');
      // The frame shown while still paused at the start.
      showFrame(video, 0.01);
      await settle(1, 50);
      video.dispatchEvent(new Event('playing'));
      if (!withCallback) showFrame(video, 0);
      await settle(1, 50);
      expect(logged('film_playing')).toEqual([]);
      showFrame(video, 0.04);
      showFrame(video, 0.08);
      await settle(1, 50);
      const lines = logged('film_playing');
      expect(lines).toHaveLength(1);
      expect(lines[0]).toMatchObject({ module: 'player', level: 'info', requestId: ID, data: { position: 0.04 } });
    });

    // The engine showed the frame before it told the page the video's size.
    it('with the size that comes after the first frame', async () => {
      await mount(`?view=film&film=${ID}&volume=50`);
      const video = q<HTMLVideoElement>('.film-video');
      video.dispatchEvent(new Event('playing'));
      await settle(1, 50);
      showFrame(video, 0.13, [0, 0]);
      await settle(1, 50);
      expect(logged('film_playing')).toEqual([]);
      sized(video, 360, 540);
      video.dispatchEvent(new Event('resize'));
      await settle(1, 50);
      const lines = logged('film_playing');
      expect(lines).toHaveLength(1);
      expect(lines[0]).toMatchObject({ data: { position: 0.13, width: 360, height: 540 } });
    });

    it('not once the view closed', async () => {
      await mount(`?view=film&film=${ID}&volume=50`);
      const video = q<HTMLVideoElement>('.film-video');
      video.dispatchEvent(new Event('playing'));
      await settle(1, 50);
      root.dispatchEvent(new MouseEvent('click', { bubbles: true }));
      showFrame(video, 0.04);
      await settle(1, 50);
      expect(logged('film_playing')).toEqual([]);
    });
  });

  // WebKitGTK's player may stand still without a word: at its end that is
  // the end, anywhere else for long a failure; moving or waiting briefly is
  // neither.
  describe('a film that stands still', () => {
    const place = (video: HTMLVideoElement, time: number) =>
      Object.defineProperty(video, 'currentTime', { value: time, configurable: true, writable: true });
    async function playingAt(time: number) {
      await mount(`?view=film&film=${ID}&volume=50`);
      const video = q<HTMLVideoElement>('.film-video');
      Object.defineProperty(video, 'duration', { value: 10, configurable: true });
      Object.defineProperty(video, 'paused', { value: false, configurable: true });
      place(video, time);
      video.dispatchEvent(new Event('playing'));
      await settle(1, 50);
      return video;
    }

    // The verdicts logged, in order; the film closes on its last one unless
    // that was a nudge.
    it.each([
      ['still on its last frame', 9.95, null, 1_000, ['at_end']],
      ['waiting on its last frame', 9.95, 'waiting', 100, ['at_end']],
      ['still in its middle a moment', 4, 'waiting', 2_000, []],
      ['short of its end a moment', 9.5, null, 2_000, []],
      ['still in its middle past the nudge', 4, null, 5_000, ['nudged']],
      ['stalled in its middle past the nudge', 4, 'stalled', 4_000, ['nudged']],
      ['still after its nudge', 4, null, 3_000 + 3_000, ['nudged', 'reloaded']],
      ['still after its reload for the limit', 4, null, 3_000 + 3_000 + 30_000, ['nudged', 'reloaded', 'given_up']],
    ] as const)('%s', async (_name, time, mediaEvent, stillMs, verdicts) => {
      const video = await playingAt(time);
      const seeks: number[] = [];
      Object.defineProperty(video, 'currentTime', {
        configurable: true,
        get: () => time,
        set: (to: number) => seeks.push(to),
      });
      let loads = 0;
      video.load = () => {
        loads += 1;
      };
      video.play = () => Promise.resolve();
      await vi.advanceTimersByTimeAsync(stillMs);
      if (mediaEvent) video.dispatchEvent(new Event(mediaEvent));
      await settle(1, 50);
      const stuck = logged('film_stuck');
      expect(stuck.map((line) => (line.data as { verdict: string }).verdict)).toEqual(verdicts);
      for (const line of stuck) expect(line).toMatchObject({ level: 'warn', requestId: ID, data: { time, duration: 10 } });
      // Sought where it stands, then loaded afresh at that place.
      const reloaded = verdicts.includes('reloaded' as never);
      expect(seeks).toEqual(verdicts.includes('nudged' as never) ? (reloaded ? [time, time] : [time]) : []);
      expect(loads).toBe(reloaded ? 1 : 0);
      const last = verdicts.at(-1);
      expect(logged('film_ended')).toHaveLength(last === 'at_end' ? 1 : 0);
      expect(logged('film_failed')).toHaveLength(last === 'given_up' ? 1 : 0);
      expect(closes()).toBe(last === 'at_end' || last === 'given_up' ? 1 : 0);
    });

    it('a film whose player will not start again after its reload is given up at once', async () => {
      const video = await playingAt(4);
      Object.defineProperty(video, 'currentTime', { configurable: true, get: () => 4, set: () => {} });
      video.load = () => {};
      video.play = () => Promise.reject(new Error('not allowed'));
      await vi.advanceTimersByTimeAsync(3_000 + 3_000);
      await settle(1, 50);
      expect(logged('film_stuck').map((line) => (line.data as { verdict: string }).verdict)).toEqual(['nudged', 'reloaded', 'given_up']);
      expect(logged('film_failed')).toHaveLength(1);
      expect(closes()).toBe(1);
    });

    it('a film that keeps moving is left alone', async () => {
      const video = await playingAt(0);
      for (let i = 1; i <= 60; i += 1) {
        place(video, i * 0.15);
        video.dispatchEvent(new Event('timeupdate'));
        await vi.advanceTimersByTimeAsync(1_000);
      }
      expect(logged('film_stuck')).toEqual([]);
      expect(closes()).toBe(0);
    });
  });

  it.each([
    ['a click', () => root.dispatchEvent(new MouseEvent('click', { bubbles: true }))],
    ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
  ])('%s closes a photo', async (_name, end) => {
    await mount(`?view=film&media=${ID}&kind=image&volume=30`);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    await settle(1, 50);
    expect(closes()).toBe(0);
    end();
    await settle(1, 50);
    expect(closes()).toBe(1);
  });

  it('a click while loading closes once and the late start changes nothing', async () => {
    await mount(`?view=film&media=${ID}&kind=video&volume=30`);
    root.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    const video = q<HTMLVideoElement>('.film-video');
    video.dispatchEvent(new Event('playing'));
    video.dispatchEvent(new Event('error'));
    await settle(1, 50);
    expect(closes()).toBe(1);
    expect(q<HTMLElement>('.film').classList.contains('is-playing')).toBe(false);
    expect(logged('film_failed')).toEqual([]);
  });

  it.each([
    ['its start is refused', 'play', 'The operation is not supported.'],
    ['the element reports it', 'error', 'media error'],
  ])('a video that fails logs film_failed once and closes: %s', async (_name, how, error) => {
    if (how === 'play') {
      vi.mocked(HTMLMediaElement.prototype.play).mockImplementation(() =>
        Promise.reject(new DOMException('The operation is not supported.', 'NotSupportedError')),
      );
    }
    await mount(`?view=film&media=${ID}&kind=video&volume=30`);
    // The element's error event follows a refused start.
    q<HTMLVideoElement>('.film-video').dispatchEvent(new Event('error'));
    await settle(1, 50);
    expect(closes()).toBe(1);
    const failed = logged('film_failed');
    expect(failed).toHaveLength(1);
    expect(failed[0]).toMatchObject({ module: 'player', level: 'error', requestId: ID, data: { error } });
  });

  it('a photo stays until clicked; one that fails to load closes', async () => {
    await mount(`?view=film&media=${ID}&kind=image&volume=30`);
    expect(q('.film-video')).toBeNull();
    const poster = q<HTMLImageElement>('.film-poster');
    expect(poster.src).toBe(`http://127.0.0.1:4242/token/stream/chat-media-image/${ID}`);
    Object.defineProperty(poster, 'naturalWidth', { value: 360 });
    poster.dispatchEvent(new Event('load'));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(q<HTMLElement>('.film').classList.contains('is-playing')).toBe(true);
    expect(closes()).toBe(0);
    root.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    await settle(1, 50);
    expect(closes()).toBe(1);

    render(null, root);
    await mount(`?view=film&media=${ID}&kind=image&volume=30`);
    q<HTMLImageElement>('.film-poster').dispatchEvent(new Event('error'));
    await settle(1, 50);
    expect(closes()).toBe(2);
  });
});
