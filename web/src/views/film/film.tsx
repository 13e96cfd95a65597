// The film window beside the pet: a chat photo shown until clicked, or a
// chat video or saved moment played once. The poster shows at once; the
// video element takes its `stream` address itself, so the media player asks
// for byte ranges and a long moment never sits whole in the page. The first
// frame on screen is logged as `film_playing` (with its media time). Every
// path ends in `close_film`: the video's end (logged as `film_ended` with where it
// ended), a click anywhere, Escape, a failure (logged as `film_failed`).
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { convertFileSrc, invoke } from '../../bridge';
import { useKeyDown } from '../../hooks/use-key-down';
import { logEvent } from '../../logging';
import type { ViewProps } from '../view-props';
import { filmCloser, readFilmItem } from './film-model';
import { watchFirstFrame } from './first-frame';
import { watchFilmProgress, type FilmStall } from './film-watch';
import './film.css';

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

export function FilmView(_props: ViewProps) {
  const item = useMemo(() => readFilmItem(window.location.search), []);
  const video = useRef<HTMLVideoElement>(null);
  const [ready, setReady] = useState(false);
  const [playing, setPlaying] = useState(false);
  const closer = useMemo(
    () =>
      filmCloser(
        () => video.current?.pause(),
        () => invoke('close_film'),
        (error) => logEvent('player', 'film_close_failed', item.itemId, { error: errorText(error) }, 'error'),
      ),
    [item],
  );
  const fail = useCallback(
    (error: unknown) => {
      if (closer.closed) return;
      logEvent('player', 'film_failed', item.itemId, { error: errorText(error) }, 'error');
      closer.close();
    },
    [closer, item],
  );

  useKeyDown((event) => {
    if (event.key === 'Escape') closer.close();
  });
  useEffect(() => {
    const frame = requestAnimationFrame(() => setReady(true));
    const onClick = () => closer.close();
    window.addEventListener('click', onClick);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('click', onClick);
    };
  }, [closer]);

  useEffect(() => {
    const element = video.current;
    if (!element || !item.mediaPath) return;
    element.volume = item.volume;
    element.src = convertFileSrc(item.mediaPath, 'stream');
    const started = element.play?.();
    started?.catch?.((error: unknown) => fail(error));
  }, [item, fail]);

  // The first frame shown once playback runs (a frame the player shows
  // while still paused at the start is not played yet).
  useEffect(() => {
    const element = video.current;
    if (!playing || !element) return;
    return watchFirstFrame(element, (frame) => {
      if (!closer.closed) logEvent('player', 'film_playing', item.itemId, { ...frame });
    });
  }, [playing, item, closer]);

  // Where the video ended against its length tells a whole playback from one
  // cut short by a media answer the player took for the end of the file.
  const ended = useCallback(() => {
    const element = video.current;
    if (closer.closed) return;
    logEvent('player', 'film_ended', item.itemId, {
      position: element?.currentTime ?? 0,
      duration: element?.duration ?? 0,
    });
    closer.close();
  }, [closer, item]);

  // A playback that stands still without a word ends or fails here
  // (film-watch.ts) rather than leaving the window frozen beside her.
  useEffect(() => {
    const element = video.current;
    if (!playing || !element || item.imageMode) return;
    const stuck = (stall: FilmStall) => logEvent('player', 'film_stuck', item.itemId, { ...stall }, 'warn');
    return watchFilmProgress(element, {
      nudged: stuck,
      atEnd: (stall) => {
        stuck(stall);
        ended();
      },
      givenUp: (stall) => {
        stuck(stall);
        fail(`playback stood still at ${stall.time.toFixed(2)} of ${stall.duration.toFixed(2)} s`);
      },
    });
  }, [playing, item, fail, ended]);
  const posterLoaded = (event: Event) => {
    if (item.imageMode && !closer.closed && (event.currentTarget as HTMLImageElement).naturalWidth > 0) {
      setPlaying(true);
    }
  };
  const posterFailed = () => {
    if (item.imageMode) closer.close();
  };
  const classes = ['film', ready ? 'is-ready' : '', playing ? 'is-playing' : ''].filter(Boolean).join(' ');
  return (
    <div class={classes}>
      <div class="film-frame">
        <img class="film-poster" alt="" src={convertFileSrc(item.posterPath, 'stream')} onLoad={posterLoaded}
          onError={posterFailed} />
        {item.mediaPath && (
          <video class="film-video" ref={video} playsInline disablePictureInPicture
            {...{ disableRemotePlayback: true }}
            onPlaying={() => !closer.closed && setPlaying(true)}
            onEnded={ended}
            onError={() => fail(video.current?.error?.message || 'media error')}
            onContextMenu={(event) => event.preventDefault()} />
        )}
        <div class="film-loading" aria-hidden="true" />
      </div>
    </div>
  );
}
