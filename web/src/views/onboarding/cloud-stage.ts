// The cloud the first-run questions sit in: the looping cloud video drawn
// behind the question container, four puffs bobbing around it, and the
// window cut to the cloud's silhouette (the reach picture), the puffs, the
// quit button and the kept elements. Without WebGL, or when the video does
// not come in time, the stage falls back to a plain rounded panel and the
// window keeps its whole shape: the questions work the same either way.
import cloudVideo from '../../assets/onboarding/cloud.mp4';
import puff0 from '../../assets/onboarding/puff-0.webp';
import puff1 from '../../assets/onboarding/puff-1.webp';
import puff2 from '../../assets/onboarding/puff-2.webp';
import reachPicture from '../../assets/onboarding/reach.png';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { watchRest } from '../../hooks/rest';
import { createFitter, growBox, keptRects, placeRects, readMask, windowSize, type Rect } from './cloud';
import { createCloudVideo, type CloudVideo } from './cloud-video';

// Where the puffs float, in css px of the window, and how long one bob takes.
export const PUFFS = [
  { src: puff0, width: 300, left: 20, top: 70, period: 9, mirrored: false },
  { src: puff1, width: 380, left: 680, top: 720, period: 11, mirrored: false },
  { src: puff2, width: 210, left: 850, top: 300, period: 7.5, mirrored: false },
  { src: puff0, width: 190, left: 15, top: 560, period: 8.5, mirrored: true },
] as const;

const QUIT_MARGIN = 16;
const PUFF_MARGIN = 24;
// The frame's fade-out (the style's `--t-ui`, 380 ms) before the video stops
// on leaving.
export const LEAVE_MS = 400;

const reducedMotion = () => matchMedia('(prefers-reduced-motion: reduce)').matches;

/** How long the frame fades at the hand-over: nothing under reduced motion. */
export function leaveDelay(): number {
  return reducedMotion() ? 0 : LEAVE_MS;
}

export interface CloudStage {
  /**
   * Fades the frame out (`cloud-left`), then stops the video, drops the
   * puffs and cuts the window to the kept elements; `done` runs after that.
   */
  leave(done?: () => void): void;
  /** Stops everything at once (the view goes away). */
  dispose(): void;
  /** The silhouette's rectangles in physical pixels and the ratio they were read at. */
  mask(): { rects: Rect[]; ratio: number } | null;
}

export interface CloudParts {
  container: HTMLElement;
  sky: HTMLCanvasElement;
  quit: HTMLElement;
  drift: HTMLElement;
}

const warn = (event: string, data: Record<string, unknown>) => logEvent('app', event, null, data, 'warn');
const root = () => document.documentElement.classList;

function pageOffset(element: HTMLElement): { left: number; top: number } {
  let left = 0;
  let top = 0;
  for (let at: HTMLElement | null = element; at; at = at.offsetParent as HTMLElement | null) {
    left += at.offsetLeft;
    top += at.offsetTop;
  }
  return { left, top };
}

function addPuffs(drift: HTMLElement): HTMLImageElement[] {
  return PUFFS.map((puff) => {
    const image = document.createElement('img');
    image.className = 'ob-puff';
    image.alt = '';
    image.src = puff.src;
    image.style.setProperty('--puff-width', `${puff.width}px`);
    image.style.setProperty('--puff-left', `${puff.left}px`);
    image.style.setProperty('--puff-top', `${puff.top}px`);
    image.style.setProperty('--puff-period', `${puff.period}s`);
    image.style.setProperty('--puff-flip', puff.mirrored ? '-1' : '1');
    drift.append(image);
    return image;
  });
}

async function loadPicture(src: string): Promise<HTMLImageElement> {
  const image = new Image();
  image.src = src;
  await image.decode();
  return image;
}

/** Null when WebGL is unavailable: the view then shows the plain frame. */
export function createCloudStage(parts: CloudParts, videoSrc: string = cloudVideo): CloudStage | null {
  const renderer: CloudVideo | null = createCloudVideo(parts.sky, videoSrc);
  if (!renderer) return null;
  let puffs = addPuffs(parts.drift);
  let state: 'forming' | 'formed' | 'left' | 'fallen' = 'forming';
  let mask: { rects: Rect[]; ratio: number } | null = null;
  let leaveTimer: ReturnType<typeof setTimeout> | undefined;
  let ratioWatch: MediaQueryList | null = null;
  let unwatchRest = () => {};

  const removePuffs = () => {
    for (const puff of puffs) puff.remove();
    puffs = [];
  };

  // The silhouette is decoded for each reading and let go after it: kept, its
  // bitmap (1152 × 1408, 6.5 MB) would stay for as long as the questions show.
  const readReach = (reach: HTMLImageElement) => {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(parts.container.clientWidth * ratio);
    const height = Math.round(parts.container.clientHeight * ratio);
    renderer.resize(width, height);
    const started = performance.now();
    mask = { rects: readMask(reach, width, height), ratio };
    // What reading the silhouette costs at this ratio (once per ratio).
    logEvent('app', 'cloud_mask_read', null, {
      ms: Math.round((performance.now() - started) * 100) / 100,
      rects: mask.rects.length,
      ratio,
    });
  };

  // The cloud, the quit button and the puffs while formed; only the kept
  // elements (the meeting sheet) once left.
  const region = ({ rects, ratio }: { rects: Rect[]; ratio: number }): Rect[] => {
    if (state !== 'formed') return keptRects(ratio);
    const size = windowSize(ratio);
    const offset = pageOffset(parts.container);
    const placed = placeRects(rects, Math.round(offset.left * ratio), Math.round(offset.top * ratio), size);
    const grown = [
      growBox(parts.quit.getBoundingClientRect(), QUIT_MARGIN, ratio, size),
      ...puffs.map((puff) => growBox(puff.getBoundingClientRect(), PUFF_MARGIN, ratio, size)),
    ];
    return [...placed, ...grown.filter((rect): rect is Rect => rect !== null), ...keptRects(ratio)];
  };

  const fit = createFitter(() =>
    mask ? { rects: region(mask), ratio: mask.ratio, cut: state === 'formed' ? 'cloud' : 'kept' } : null,
  );
  const refit = () => void fit();

  const watchRatio = () => {
    ratioWatch = matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    ratioWatch.addEventListener('change', onRatio, { once: true });
  };
  const onRatio = () => {
    if (state !== 'formed') return;
    loadPicture(reachPicture).then(
      (picture) => {
        if (state !== 'formed') return;
        readReach(picture);
        renderer.still();
        refit();
      },
      // The region read at the old ratio stays.
      (error: unknown) => warn('cloud_fit_failed', { error: errorMessage(error) }),
    );
    watchRatio();
  };

  const fallBack = (reason: string) => {
    if (state !== 'forming') return;
    warn('cloud_fallback', { reason });
    state = 'fallen';
    renderer.stop();
    removePuffs();
    root().add('is-plain', 'is-formed');
  };

  const form = async () => {
    if (!(await renderer.loaded)) return fallBack('video_not_ready');
    let reach: HTMLImageElement;
    try {
      [reach] = await Promise.all([loadPicture(reachPicture), ...puffs.map((puff) => puff.decode())]);
    } catch (error) {
      return fallBack(`reach_not_read: ${errorMessage(error)}`);
    }
    if (state !== 'forming') return;
    state = 'formed';
    readReach(reach);
    await fit();
    renderer.still();
    if (!reducedMotion()) {
      renderer.play().catch((error: unknown) => warn('cloud_fit_failed', { error: errorMessage(error) }));
      // The cloud drifts while the player is there; the puffs pause with it
      // (the style sheet's `is-resting`).
      unwatchRest = watchRest(({ resting }) => renderer.rest(resting));
    }
    document.addEventListener('cloud-keep', refit);
    window.addEventListener('resize', refit);
    watchRatio();
    root().add('cloud-formed', 'is-formed');
  };
  void form();

  const quiet = () => {
    unwatchRest();
    unwatchRest = () => {};
    document.removeEventListener('cloud-keep', refit);
    window.removeEventListener('resize', refit);
    ratioWatch?.removeEventListener('change', onRatio);
  };

  return {
    mask: () => mask,
    leave(done = () => {}) {
      if (state === 'left') return;
      root().add('cloud-left');
      // A plain frame fades the same; there is no video or region to end.
      const wasFormed = state === 'formed';
      const end = () => {
        leaveTimer = undefined;
        if (state !== 'fallen') {
          state = 'left';
          quiet();
          renderer.stop();
          removePuffs();
          if (wasFormed) refit();
        }
        done();
      };
      // Leaving while forming: the stage is left at once, so no fit follows.
      if (state === 'forming') state = 'left';
      const delay = leaveDelay();
      if (delay === 0) end();
      else leaveTimer = setTimeout(end, delay);
    },
    dispose() {
      clearTimeout(leaveTimer);
      root().remove('cloud-formed', 'cloud-left');
      if (state === 'forming') state = 'left';
      quiet();
      renderer.stop();
      removePuffs();
    },
  };
}
