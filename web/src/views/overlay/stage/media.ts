// Waiting for one media event of a video element, with the player's
// deadline, error and abort texts; and the HLS player, loaded on first use.
import type Hls from 'hls.js';

export type MediaEvent = 'canplay' | 'loadeddata' | 'seeked';

export const MEDIA_TIMEOUT_MS = 20_000;
export const SUPERSEDED = '播放请求已更新';

export const mediaErrorText = (video: HTMLVideoElement): string =>
  `视频加载失败（错误 ${video.error?.code ?? '未知'}）。请检查文件是否可访问，以及视频格式是否受支持。`;

export function abortError(): Error {
  const error = new Error(SUPERSEDED);
  error.name = 'AbortError';
  return error;
}

const reached = (video: HTMLVideoElement, event: MediaEvent): boolean => {
  if (event === 'seeked') return !video.seeking && video.readyState >= HTMLMediaElement.HAVE_FUTURE_DATA;
  const need = event === 'loadeddata' ? HTMLMediaElement.HAVE_CURRENT_DATA : HTMLMediaElement.HAVE_FUTURE_DATA;
  return video.readyState >= need;
};

// Who answers the element's errors while it loads: the wait itself fails on
// them ('element'), or an HLS player that mends them and, when it cannot,
// ends the wait by aborting its signal with the reason ('hls').
export type ErrorOwner = 'element' | 'hls';

// The error an aborted signal carries: its own reason when that is a
// failure, else the player's "superseded".
const abortReason = (signal: AbortSignal): Error =>
  signal.reason instanceof Error && signal.reason.name !== 'AbortError' ? signal.reason : abortError();

export function waitForMedia(
  video: HTMLVideoElement,
  signal: AbortSignal,
  start: () => void,
  event: MediaEvent = 'canplay',
  errors: ErrorOwner = 'element',
): Promise<void> {
  if (signal.aborted) return Promise.reject(abortReason(signal));
  return new Promise<void>((resolve, reject) => {
    let done = false;
    const settle = (error?: Error) => {
      if (done) return;
      done = true;
      window.clearTimeout(timer);
      video.removeEventListener(event, onEvent);
      video.removeEventListener('error', onError);
      signal.removeEventListener('abort', onAbort);
      if (error) reject(error);
      else resolve();
    };
    const onEvent = () => settle();
    const onError = () => {
      if (errors === 'element') settle(new Error(mediaErrorText(video)));
    };
    const onAbort = () => settle(abortReason(signal));
    const timer = window.setTimeout(() => settle(new Error('视频加载超时，请检查地址或文件。')), MEDIA_TIMEOUT_MS);
    video.addEventListener(event, onEvent);
    video.addEventListener('error', onError);
    signal.addEventListener('abort', onAbort);
    try {
      start();
    } catch (error) {
      settle(error instanceof Error ? error : new Error(String(error)));
      return;
    }
    if (reached(video, event)) queueMicrotask(() => settle());
  });
}

// WebKit's Media Source starts a stream's buffered range at its first
// frame's time, which an encoder that reorders frames puts a little after 0
// (0.133 s for the development stream). hls.js seeks to a start gap only when
// the start position lies ahead of the element, never at 0, so the element
// would wait at 0 for data that never comes. A small gap at the start is
// skipped once data is buffered.
export const START_GAP_LIMIT_S = 0.5;

export function skipStartGap(video: HTMLVideoElement): void {
  if (video.seeking || video.buffered.length === 0) return;
  const start = video.buffered.start(0);
  const gap = start - video.currentTime;
  if (gap > 0 && gap <= START_GAP_LIMIT_S) video.currentTime = start;
}

export type HlsPlayer = Hls;
type HlsModule = typeof import('hls.js');
export type HlsClass = HlsModule['default'];
let hlsModule: Promise<HlsModule | null> | null = null;

// The HLS player, loaded on demand; null when it cannot be loaded (a later
// reply tries again).
export async function loadHls(): Promise<HlsClass | null> {
  hlsModule ??= import('hls.js').catch(() => null);
  const loaded = await hlsModule;
  if (!loaded) hlsModule = null;
  return loaded?.default ?? null;
}

// Reply streams: at most 3 s ahead, nothing behind, no worker (the page's
// security policy admits no blob workers).
export const HLS_CONFIG = {
  startPosition: 0,
  lowLatencyMode: false,
  enableWorker: false,
  maxBufferSize: 0,
  maxBufferLength: 3,
  maxMaxBufferLength: 3,
  backBufferLength: 0,
} as const;
