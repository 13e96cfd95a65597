// The cloud behind the first-run questions: one looping alpha-packed video
// (colour in the left half, opacity as the red of the right half) drawn
// through the shared alpha-video renderer. The opacity is softened
// (raised to 1.8) and the faint rim is tinted towards a pale grey, so the
// cloud's edge melts into the desktop instead of showing the codec's fringe;
// green is held to the mean of red and blue because the codec's chroma
// rounding otherwise leaves a faint green cast on the whites.
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { AlphaRenderer, clipVideo, holdAtEnd, LOG_WORDS, wasLetGo, type FrameSize } from '../../widgets/alpha-video';
import { backingSize } from './cloud';
import { releaseMedia } from '../../widgets/release-media';

// The cloud's own finish of the shared renderer's colour and opacity.
const FINISH = `
  alpha = pow(alpha, 1.8);
  colour.g = min(colour.g, (colour.r + colour.b) * 0.5);
  colour = mix(vec3(0.94, 0.95, 0.97), colour, smoothstep(0.25, 0.98, alpha));`;

// How long the first frame may take before the plain frame is used instead.
export const CLOUD_VIDEO_TIMEOUT_MS = 4000;

export interface CloudVideo {
  video: HTMLVideoElement;
  /** True once the first frame can be drawn; false on an error, the time-out or a stop. */
  loaded: Promise<boolean>;
  /** The canvas's box in physical pixels; its backing store is capped (`backingSize`). */
  resize(width: number, height: number): void;
  still(): void;
  play(): Promise<void>;
  /**
   * While resting the cloud plays its pass to the end and holds that frame
   * (a pass ends where the next begins); it loops on from there once the
   * rest is over.
   */
  rest(resting: boolean): void;
  stop(): void;
}

const warn = (event: string, data: Record<string, unknown>) => logEvent('app', event, null, data, 'warn');

type FrameVideo = HTMLVideoElement & {
  requestVideoFrameCallback?: (callback: () => void) => number;
  cancelVideoFrameCallback?: (handle: number) => void;
};

/** Null when WebGL or its program cannot be set up (logged). */
export function createCloudVideo(canvas: HTMLCanvasElement, src: string): CloudVideo | null {
  let renderer: AlphaRenderer;
  let texture: WebGLTexture;
  try {
    renderer = new AlphaRenderer(canvas, LOG_WORDS, FINISH);
    texture = renderer.createTexture();
  } catch (error) {
    // No WebGL at all is the plain frame's case, not a fault.
    if (errorMessage(error) === LOG_WORDS.noContext) return null;
    warn('cloud_webgl_failed', { error: errorMessage(error) });
    canvas.getContext('webgl')?.getExtension('WEBGL_lose_context')?.loseContext();
    return null;
  }

  const video: FrameVideo = clipVideo({ loop: true });

  let stopped = false;
  let resting = false;
  let pending: { frame?: number; animation?: number } = {};
  let settle: (ok: boolean) => void = () => {};
  const loaded = new Promise<boolean>((resolve) => {
    const timer = setTimeout(() => {
      warn('cloud_video_timeout', { readyState: video.readyState, networkState: video.networkState });
      settle(false);
    }, CLOUD_VIDEO_TIMEOUT_MS);
    settle = (ok) => {
      clearTimeout(timer);
      settle = () => {};
      resolve(ok);
    };
  });
  const ready = () => settle(true);
  video.addEventListener('loadeddata', ready, { once: true });
  video.addEventListener('canplay', ready, { once: true });
  video.addEventListener('error', () => {
    // Dropping the source on a stop, or at the end of a pass while resting,
    // fails the element too; that is no fault.
    if (stopped || wasLetGo(video)) return;
    warn('cloud_video_failed', { code: video.error?.code ?? null, message: video.error?.message ?? '' });
    settle(false);
  });
  // The web view's media player cannot read the app's own scheme, so the
  // clip (about 130 kB) is read once and played from memory.
  let memory: string | null = null;
  fetch(src)
    .then((response) => {
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      return response.blob();
    })
    .then(
      (blob) => {
        if (stopped) return;
        memory = URL.createObjectURL(blob);
        video.src = memory;
        video.load();
      },
      (error: unknown) => {
        if (stopped) return;
        warn('cloud_video_failed', { code: null, message: errorMessage(error) });
        settle(false);
      },
    );

  // The size of the frame the texture holds: a clip that let go of its
  // source while resting is drawn again from the texture (a new pixel ratio
  // resizes the canvas, which empties it).
  let frame: FrameSize | null = null;
  const draw = () => {
    if (stopped) return;
    try {
      if (wasLetGo(video)) {
        if (frame && renderer.holdsFrame(texture)) renderer.draw(texture, frame);
        return;
      }
      if (video.videoWidth === 0) return;
      renderer.upload(texture, video, video.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA);
      // The canvas keeps what it shows until the frame is really there.
      if (!renderer.holdsFrame(texture)) return;
      frame = { videoWidth: video.videoWidth, videoHeight: video.videoHeight };
      renderer.draw(texture, video);
    } catch (error) {
      warn('cloud_draw_failed', { error: errorMessage(error) });
    }
  };
  const next = () => {
    if (stopped) return;
    if (video.requestVideoFrameCallback) {
      pending.frame = video.requestVideoFrameCallback(tick);
    } else {
      pending.animation = requestAnimationFrame(tick);
    }
  };
  const cancelPending = () => {
    if (pending.frame !== undefined) video.cancelVideoFrameCallback?.(pending.frame);
    if (pending.animation !== undefined) cancelAnimationFrame(pending.animation);
    pending = {};
  };
  const tick = () => {
    draw();
    // The pass that ended while resting was the last: nothing is drawn
    // until the rest is over.
    if (resting && (video.ended || wasLetGo(video))) {
      pending = {};
      return;
    }
    next();
  };

  return {
    video,
    loaded,
    resize(width, height) {
      const backing = backingSize(width, height);
      canvas.width = backing.width;
      canvas.height = backing.height;
    },
    still: draw,
    async play() {
      await video.play();
      if (pending.frame === undefined && pending.animation === undefined) next();
    },
    rest(held) {
      if (stopped) return;
      resting = held;
      if (holdAtEnd(video, resting)) cancelPending();
      // Held, the pass's last frame stays drawn; the drawing starts again
      // with the next pass.
      if (!resting && pending.frame === undefined && pending.animation === undefined) next();
    },
    stop() {
      if (stopped) return;
      stopped = true;
      settle(false);
      cancelPending();
      releaseMedia(video);
      if (memory) URL.revokeObjectURL(memory);
      renderer.release([texture]);
    },
  };
}
