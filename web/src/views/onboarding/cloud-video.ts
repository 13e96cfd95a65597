// The cloud behind the first-run questions: one looping alpha-packed video
// (colour in the left half, opacity as the red of the right half) drawn
// through WebGL as a single triangle per frame. The opacity is softened
// (raised to 1.8) and the faint rim is tinted towards a pale grey, so the
// cloud's edge melts into the desktop instead of showing the codec's fringe;
// green is held to the mean of red and blue because the codec's chroma
// rounding otherwise leaves a faint green cast on the whites.
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { createFrameTexture, linkProgram, type ProgramWords } from '../../widgets/gl-program';
import { backingSize } from './cloud';

const VERTEX = `
attribute vec2 a_at;
varying vec2 v_uv;
void main() {
  v_uv = vec2(a_at.x * 0.5 + 0.5, 0.5 - a_at.y * 0.5);
  gl_Position = vec4(a_at, 0.0, 1.0);
}`;

// Samples stay half a texel inside the colour half, so linear filtering never
// mixes the matte into the colour.
const FRAGMENT = `
precision mediump float;
uniform sampler2D u_video;
uniform vec2 u_texel;
varying vec2 v_uv;
void main() {
  float half_texel = u_texel.x * 0.5;
  float x = clamp(v_uv.x * 0.5, half_texel, 0.5 - half_texel);
  vec3 colour = texture2D(u_video, vec2(x, v_uv.y)).rgb;
  float alpha = pow(texture2D(u_video, vec2(x + 0.5, v_uv.y)).r, 1.8);
  colour.g = min(colour.g, (colour.r + colour.b) * 0.5);
  colour = mix(vec3(0.94, 0.95, 0.97), colour, smoothstep(0.25, 0.98, alpha));
  gl_FragColor = vec4(colour * alpha, alpha);
}`;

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
  stop(): void;
}

const warn = (event: string, data: Record<string, unknown>) => logEvent('app', event, null, data, 'warn');

// The words of `cloud_webgl_failed`.
const PROGRAM_WORDS: ProgramWords = {
  noShader: 'no shader',
  notCompiled: (log) => log || 'shader did not compile',
  noProgram: 'no program',
  notLinked: (log) => log || 'program did not link',
};

// The program, the triangle and the texture, all left bound: nothing else
// draws into this context.
function setUp(gl: WebGLRenderingContext): { texel: WebGLUniformLocation | null } {
  const program = linkProgram(gl, VERTEX, FRAGMENT, PROGRAM_WORDS);
  gl.useProgram(program);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
  const at = gl.getAttribLocation(program, 'a_at');
  gl.enableVertexAttribArray(at);
  gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
  gl.activeTexture(gl.TEXTURE0);
  if (!createFrameTexture(gl)) throw new Error('no texture');
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  gl.uniform1i(gl.getUniformLocation(program, 'u_video'), 0);
  gl.clearColor(0, 0, 0, 0);
  return { texel: gl.getUniformLocation(program, 'u_texel') };
}

function release(gl: WebGLRenderingContext): void {
  gl.getExtension('WEBGL_lose_context')?.loseContext();
}

type FrameVideo = HTMLVideoElement & {
  requestVideoFrameCallback?: (callback: () => void) => number;
  cancelVideoFrameCallback?: (handle: number) => void;
};

/** Null when WebGL or its program cannot be set up (logged). */
export function createCloudVideo(canvas: HTMLCanvasElement, src: string): CloudVideo | null {
  const gl = canvas.getContext('webgl', {
    alpha: true,
    premultipliedAlpha: true,
    antialias: false,
    depth: false,
    stencil: false,
  });
  if (!gl) return null;
  let texel: WebGLUniformLocation | null;
  try {
    texel = setUp(gl).texel;
  } catch (error) {
    warn('cloud_webgl_failed', { error: errorMessage(error) });
    release(gl);
    return null;
  }

  const video: FrameVideo = document.createElement('video');
  video.muted = true;
  video.loop = true;
  video.playsInline = true;
  video.preload = 'auto';

  let stopped = false;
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
  video.addEventListener(
    'error',
    () => {
      // Dropping the source on a stop fails the element too; that is no fault.
      if (stopped) return;
      warn('cloud_video_failed', { code: video.error?.code ?? null, message: video.error?.message ?? '' });
      settle(false);
    },
    { once: true },
  );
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

  const draw = () => {
    if (stopped || video.videoWidth === 0) return;
    try {
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, video);
      gl.uniform2f(texel, 1 / video.videoWidth, 1 / video.videoHeight);
      gl.clear(gl.COLOR_BUFFER_BIT);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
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
  const tick = () => {
    draw();
    next();
  };

  return {
    video,
    loaded,
    resize(width, height) {
      const backing = backingSize(width, height);
      canvas.width = backing.width;
      canvas.height = backing.height;
      gl.viewport(0, 0, backing.width, backing.height);
    },
    still: draw,
    async play() {
      await video.play();
      if (pending.frame === undefined && pending.animation === undefined) next();
    },
    stop() {
      if (stopped) return;
      stopped = true;
      settle(false);
      if (pending.frame !== undefined) video.cancelVideoFrameCallback?.(pending.frame);
      if (pending.animation !== undefined) cancelAnimationFrame(pending.animation);
      pending = {};
      video.pause();
      video.removeAttribute('src');
      video.load();
      if (memory) URL.revokeObjectURL(memory);
      release(gl);
    },
  };
}
