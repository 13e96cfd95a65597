// The pet player's unit-test set-up: fake timers (animation frames and the
// clock included), fake video elements, a `fetch` that fails (the program
// reads clips into memory; here they play from their addresses), and a
// player on a fresh canvas in the page recording what it reports, with the
// pet's options unless the suite gives others. Made before each test of the
// calling suite, disposed after it. The test file itself mocks
// './compositor' with `FakeCompositor`.
import { afterEach, beforeEach, vi } from 'vitest';
import { AlphaVideoPlayer, type PlayerOptions } from '../views/overlay/stage/player';
import { type FakeVideo, type PlayerReports, recordingCallbacks, videosMade } from './fake-video';

export interface PlayerFixture {
  player: AlphaVideoPlayer;
  canvas: HTMLCanvasElement;
  videos: FakeVideo[];
  reports: PlayerReports;
}

// `framed`: the elements tell of each frame they present (FramedVideo).
export function usePlayerFixture(framed = false, options: Partial<PlayerOptions> = {}): PlayerFixture {
  const fixture = {} as PlayerFixture;
  beforeEach(() => {
    vi.useFakeTimers({
      toFake: ['setTimeout', 'setInterval', 'clearInterval', 'clearTimeout', 'performance', 'requestAnimationFrame', 'cancelAnimationFrame'],
    });
    fixture.videos = videosMade(framed);
    vi.stubGlobal('fetch', () => Promise.reject(new Error('offline')));
    const { callbacks, reports } = recordingCallbacks();
    fixture.reports = reports;
    fixture.canvas = document.body.appendChild(document.createElement('canvas'));
    fixture.player = new AlphaVideoPlayer(fixture.canvas, { ...callbacks, alignBottom: true, showErrorOverlay: false, ...options });
  });
  afterEach(() => {
    fixture.player.dispose();
    fixture.canvas.remove();
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });
  return fixture;
}
