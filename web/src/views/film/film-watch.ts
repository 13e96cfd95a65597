// Watches a playing film for the ways WebKitGTK's player can stop without a
// word. On a busy machine it sometimes stands still on the last frame and
// never sends "ended" (as her own clips do, overlay/clip-end.ts): the film
// then counts as ended. Standing still partway, it is sought where it
// stands; standing still after that too, its player is loaded afresh at its
// place, once a film (a stopped decoder does not come back from a seek);
// still standing long after that, it will not recover: the window goes
// instead of freezing beside her. Each case is logged with the
// element's state, so that a stall says where and why.
import { clipStop } from '../overlay/stage/clip-end';

// Far longer than any wait for a decoder on a loaded machine.
export const FILM_STILL_MS = 30_000;
// On a busy machine the player also stops partway with the whole file
// buffered (readyState 2, nothing awaited) and stays there; a seek to where
// it stands starts its pipeline again. One per standstill: a film that
// stands still again right after it is given up at FILM_STILL_MS.
export const FILM_NUDGE_MS = 3_000;
// How often a playing film is looked at when no media event comes.
export const FILM_CHECK_MS = 1_000;

export interface FilmStall {
  time: number;
  duration: number;
  noProgressMs: number;
  mediaEvent: 'waiting' | 'stalled' | null;
  readyState: number;
  networkState: number;
  buffered: number[][];
  seeking: boolean;
  // Frames the player decoded and dropped so far: whether its decoder still
  // moves while the picture stands.
  frames: { decoded: number; dropped: number } | null;
  verdict: 'at_end' | 'nudged' | 'reloaded' | 'given_up';
}

export interface FilmWatchCallbacks {
  // Stood still partway for FILM_NUDGE_MS and was sought where it stands
  // (`nudged`), or stood still for as long again after that and was loaded
  // afresh at its place (`reloaded`).
  nudged(stall: FilmStall): void;
  // Stood still at its end: over, as if "ended" came.
  atEnd(stall: FilmStall): void;
  // Stood still elsewhere for FILM_STILL_MS.
  givenUp(stall: FilmStall): void;
}

function framesOf(video: HTMLVideoElement): FilmStall['frames'] {
  if (typeof video.getVideoPlaybackQuality !== 'function') return null;
  const quality = video.getVideoPlaybackQuality();
  return { decoded: quality.totalVideoFrames, dropped: quality.droppedVideoFrames };
}

function bufferedRanges(video: HTMLVideoElement): number[][] {
  const ranges: number[][] = [];
  const buffered = video.buffered;
  for (let i = 0; i < (buffered?.length ?? 0); i += 1) ranges.push([buffered.start(i), buffered.end(i)]);
  return ranges;
}

// Starts once playback runs; reports each nudge, then ends with at most one
// of `atEnd` and `givenUp`. The returned function stops watching.
export function watchFilmProgress(video: HTMLVideoElement, callbacks: FilmWatchCallbacks): () => void {
  let lastTime = video.currentTime;
  let progressAt = performance.now();
  let done = false;
  let nudged = false;
  let reloaded = false;
  const onTime = () => {
    if (video.currentTime === lastTime) return;
    lastTime = video.currentTime;
    progressAt = performance.now();
    nudged = false;
  };
  const stallOf = (mediaEvent: FilmStall['mediaEvent'], stillMs: number, verdict: FilmStall['verdict']): FilmStall => ({
    time: video.currentTime,
    duration: video.duration,
    noProgressMs: Math.round(stillMs),
    mediaEvent,
    readyState: video.readyState,
    networkState: video.networkState,
    buffered: bufferedRanges(video),
    seeking: video.seeking,
    frames: framesOf(video),
    verdict,
  });
  // The watch's one end: over at its end, or given up.
  const end = (mediaEvent: FilmStall['mediaEvent'], stillMs: number, atEnd: boolean) => {
    stop();
    const stall = stallOf(mediaEvent, stillMs, atEnd ? 'at_end' : 'given_up');
    if (atEnd) callbacks.atEnd(stall);
    else callbacks.givenUp(stall);
  };
  const check = (mediaEvent: FilmStall['mediaEvent']) => {
    if (done || video.ended || video.paused) return;
    onTime();
    const stillMs = performance.now() - progressAt;
    const atEnd =
      clipStop({
        loop: false,
        reply: true,
        ended: false,
        time: video.currentTime,
        duration: video.duration,
        stillMs,
        waiting: mediaEvent !== null,
      }) === 'at_end';
    if (!atEnd && !nudged && stillMs >= FILM_NUDGE_MS) {
      nudged = true;
      callbacks.nudged(stallOf(mediaEvent, stillMs, 'nudged'));
      // Counted afresh from the seek: the limit is for the player's answer to it.
      progressAt = performance.now();
      video.currentTime = video.currentTime;
      return;
    }
    if (!atEnd && !reloaded && stillMs >= FILM_NUDGE_MS) {
      reloaded = true;
      callbacks.nudged(stallOf(mediaEvent, stillMs, 'reloaded'));
      progressAt = performance.now();
      const at = video.currentTime;
      video.load();
      // Before its data comes, the position is where the new player starts.
      video.currentTime = at;
      // A player that will not start again would leave the film paused,
      // which this watch waits out: it is given up at once instead.
      video.play()?.catch(() => {
        if (!done) end(null, performance.now() - progressAt, false);
      });
      return;
    }
    if (atEnd || stillMs >= FILM_STILL_MS) end(mediaEvent, stillMs, atEnd);
  };
  const onWaiting = () => check('waiting');
  const onStalled = () => check('stalled');
  const timer = setInterval(() => check(null), FILM_CHECK_MS);
  video.addEventListener('timeupdate', onTime);
  video.addEventListener('waiting', onWaiting);
  video.addEventListener('stalled', onStalled);
  function stop() {
    done = true;
    clearInterval(timer);
    video.removeEventListener('timeupdate', onTime);
    video.removeEventListener('waiting', onWaiting);
    video.removeEventListener('stalled', onStalled);
  }
  return stop;
}
