// The pet player's unit-test set-up: fake timers (animation frames and the
// clock included), fake video elements, a `fetch` that fails (the program
// reads clips into memory; here they play from their addresses), and a
// player on a fresh canvas recording what it reports. Made before each test
// of the calling suite, disposed after it. The test file itself mocks
// './compositor' with `FakeCompositor`.
import { afterEach, beforeEach, vi } from 'vitest';
import { AlphaVideoPlayer } from '../views/overlay/stage/player';
import { type FakeVideo, type PlayerReports, recordingCallbacks, videosMade } from './fake-video';

export interface PlayerFixture {
  player: AlphaVideoPlayer;
  videos: FakeVideo[];
  reports: PlayerReports;
}

// `framed`: the elements tell of each frame they present (FramedVideo).
export function usePlayerFixture(framed = false): PlayerFixture {
  const fixture = {} as PlayerFixture;
  beforeEach(() => {
    vi.useFakeTimers({
      toFake: ['setTimeout', 'setInterval', 'clearInterval', 'clearTimeout', 'performance', 'requestAnimationFrame', 'cancelAnimationFrame'],
    });
    fixture.videos = videosMade(framed);
    vi.stubGlobal('fetch', () => Promise.reject(new Error('offline')));
    const { callbacks, reports } = recordingCallbacks();
    fixture.reports = reports;
    fixture.player = new AlphaVideoPlayer(document.createElement('canvas'), callbacks);
  });
  afterEach(() => {
    fixture.player.dispose();
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });
  return fixture;
}
