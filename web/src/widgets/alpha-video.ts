// Drawing alpha-packed clips with WebGL: colour in the left half of each
// frame, the matte's red channel in the right half, composed into
// premultiplied colour with real transparency on one quad. The pet's
// compositor, the idle clips in pages and the first-run cloud all draw
// through this one renderer; each owns its canvas and context, and the
// cloud adds its own finish to the colour.
//
// Video elements for these clips come from `clipVideo`: muted, inline,
// loaded at once; whether they loop and whether their source is another
// origin is the caller's.
import { createFrameTexture, linkProgram, type ProgramWords } from './gl-program';
import { releaseMedia } from './release-media';

const VERTEX = `
attribute vec2 a_position;
uniform vec2 u_scale;
uniform float u_offset_y;
varying vec2 v_uv;
void main() {
  v_uv = vec2((a_position.x + 1.0) * 0.5, (1.0 - a_position.y) * 0.5);
  gl_Position = vec4(a_position * u_scale + vec2(0.0, u_offset_y), 0.0, 1.0);
}`;

// Every sample stays half a texel away from the seam between the halves and
// from the outer edges, so linear filtering never mixes colour and matte.
// `finish` may change `colour` and `alpha` before they are written.
const fragment = (finish: string) => `
precision mediump float;
uniform sampler2D u_video;
uniform vec2 u_texel;
uniform float u_opacity;
varying vec2 v_uv;
void main() {
  float half_texel = u_texel.x * 0.5;
  vec3 colour = texture2D(u_video, vec2(clamp(v_uv.x * 0.5, half_texel, 0.5 - half_texel), v_uv.y)).rgb;
  float alpha = texture2D(u_video, vec2(clamp(0.5 + v_uv.x * 0.5, 0.5 + half_texel, 1.0 - half_texel), v_uv.y)).r;
  ${finish}
  gl_FragColor = vec4(colour * alpha, alpha) * u_opacity;
}`;

interface Uniforms {
  scale: WebGLUniformLocation | null;
  offsetY: WebGLUniformLocation | null;
  opacity: WebGLUniformLocation | null;
  texel: WebGLUniformLocation | null;
}

export interface FrameSize {
  videoWidth: number;
  videoHeight: number;
}

export interface Placement {
  /** The quad's size as a share of the canvas on each axis (1, 1: all of it). */
  scale: [number, number];
  /** How far the quad is moved up, in clip space. */
  offsetY: number;
  opacity: number;
}

export const FULL_CANVAS: Placement = { scale: [1, 1], offsetY: 0, opacity: 1 };

/** The caller's words for each failure of setting up (the player's texts, or a log line's). */
export interface RendererWords extends ProgramWords {
  noContext: string;
  noBuffer: string;
  noTexture: string;
}

/** Words for a renderer whose failure only a log line reports. */
export const LOG_WORDS: RendererWords = {
  noContext: 'no context',
  noBuffer: 'no buffer',
  noTexture: 'no texture',
  noShader: 'no shader',
  notCompiled: (log) => log || 'shader did not compile',
  noProgram: 'no program',
  notLinked: (log) => log || 'program did not link',
};

// How close to its duration a clip that stopped counts as at its end: two
// frames of her 15 fps clips.
const END_SLACK_S = 0.15;

/** Whether a media time stands within two frames of a known duration. */
export function nearEnd(time: number, duration: number): boolean {
  return Number.isFinite(duration) && duration > 0 && duration - time <= END_SLACK_S;
}

/** Starts a looping clip (or sound) over from its first frame. */
export function rewind(media: HTMLMediaElement): void {
  media.currentTime = 0;
  // A play refused here (the page paused it meanwhile) leaves it paused at
  // its start; whoever resumes it plays it from there.
  media.play().catch(() => {});
}

// Her clips never set the element's `loop`: WebKitGTK plays a looping element
// with a seamless loop, a non-flushing segment seek of its media pipeline,
// and on a starved machine that seek can lock the web process every window
// shares (the demuxer waits on a queue that waits on the page). A looping
// clip rewinds itself when it ends instead, an ordinary flushing seek; its
// canvas keeps the last frame meanwhile. The element sometimes stops on its
// last frame without "ended" and reports that it waits: that rewinds too.
export function loopByRewinding(media: HTMLMediaElement): void {
  media.addEventListener('ended', () => {
    if (held.has(media)) letGo(media);
    else rewind(media);
  });
  for (const event of ['waiting', 'stalled'] as const) {
    media.addEventListener(event, () => {
      if (!held.has(media) && !media.paused && nearEnd(media.currentTime, media.duration)) rewind(media);
    });
  }
}

// Looping clips held at the end of their pass: they stop on its last frame
// (where the next pass would begin) instead of starting over.
const held = new WeakSet<HTMLMediaElement>();
// The sources of held clips that reached their end. Stopped there, an
// element still keeps its whole media pipeline (the decoder, its frame
// pool, the converted frames: several MB for a clip of the cloud's size)
// while its canvas already holds the last frame; so the source goes until
// the clip loops on, and the pass then starts from the source anew.
const letGoFrom = new WeakMap<HTMLMediaElement, string>();

function letGo(media: HTMLMediaElement): void {
  const source = media.src;
  if (!source) return;
  letGoFrom.set(media, source);
  releaseMedia(media);
}

/**
 * Holds a looping clip at the end of its pass, or lets it go on looping
 * from there. True when the clip had let go of its source at its end and
 * now loads it again: its caller asks for its frame callbacks anew.
 */
export function holdAtEnd(media: HTMLMediaElement, hold: boolean): boolean {
  if (hold) {
    held.add(media);
    return false;
  }
  held.delete(media);
  const source = letGoFrom.get(media);
  if (source !== undefined) {
    letGoFrom.delete(media);
    media.src = source;
    media.load();
    media.play().catch(() => {});
    return true;
  }
  if (media.ended) rewind(media);
  return false;
}

/** Whether a held clip let go of its source at its end (its canvas keeps the frame). */
export function wasLetGo(media: HTMLMediaElement): boolean {
  return letGoFrom.has(media);
}

/** A muted inline video for an alpha-packed clip; `loop`: it starts over at its end. */
export function clipVideo(options: { loop: boolean; crossOrigin?: boolean }): HTMLVideoElement {
  const video = document.createElement('video');
  video.muted = true;
  video.defaultMuted = true;
  video.playsInline = true;
  video.preload = 'auto';
  if (options.loop) loopByRewinding(video);
  if (options.crossOrigin) video.crossOrigin = 'anonymous';
  return video;
}

export class AlphaRenderer {
  readonly gl: WebGLRenderingContext;
  private program: WebGLProgram | null = null;
  private buffer: WebGLBuffer | null = null;
  private uniforms: Uniforms | null = null;
  // Reads a texture back once per storage (`tookFrame`).
  private checkFramebuffer: WebGLFramebuffer | null = null;
  // Each texture's storage (the frame size it was made for), once a whole
  // frame is known to have been copied into it.
  private readonly storage = new WeakMap<WebGLTexture, string>();

  /** Throws with `noContext` when the canvas gives no WebGL, or with `words` when the program fails. */
  constructor(
    canvas: HTMLCanvasElement,
    private readonly words: RendererWords,
    private readonly finish = '',
  ) {
    const gl = canvas.getContext('webgl', {
      alpha: true,
      premultipliedAlpha: true,
      antialias: false,
      depth: false,
      stencil: false,
      powerPreference: 'low-power',
    });
    if (!gl) throw new Error(words.noContext);
    this.gl = gl;
    this.build();
  }

  // Builds the program and the quad; again after a lost context came back.
  build(): void {
    const gl = this.gl;
    const program = linkProgram(gl, VERTEX, fragment(this.finish), this.words);
    const buffer = gl.createBuffer();
    if (!buffer) {
      gl.deleteProgram(program);
      throw new Error(this.words.noBuffer);
    }
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    gl.useProgram(program);
    const position = gl.getAttribLocation(program, 'a_position');
    gl.enableVertexAttribArray(position);
    gl.vertexAttribPointer(position, 2, gl.FLOAT, false, 0, 0);
    this.uniforms = {
      scale: gl.getUniformLocation(program, 'u_scale'),
      offsetY: gl.getUniformLocation(program, 'u_offset_y'),
      opacity: gl.getUniformLocation(program, 'u_opacity'),
      texel: gl.getUniformLocation(program, 'u_texel'),
    };
    gl.uniform1i(gl.getUniformLocation(program, 'u_video'), 0);
    gl.activeTexture(gl.TEXTURE0);
    gl.clearColor(0, 0, 0, 0);
    this.program = program;
    this.buffer = buffer;
    this.checkFramebuffer = null;
  }

  /** A texture for one video's frames, holding no frame yet. */
  createTexture(): WebGLTexture {
    const gl = this.gl;
    const texture = createFrameTexture(gl);
    if (!texture) throw new Error(this.words.noTexture);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
    return texture;
  }

  // The texture's storage is made once per frame size; later frames of the
  // same size are copied into it. Frames are taken as they are: no flip (the
  // vertex shader flips), no premultiplication (the fragment shader applies
  // the matte), no colour conversion; each of those would be one more pass
  // over every frame on the CPU when the frame does not come as a GL texture.
  //
  // An element may report its data before it has a frame to give (Chromium
  // reads `canplay` ahead of its compositor's first frame now and then; at
  // `loadedmetadata` nearly always): `texImage2D` then makes a 1 × 1
  // transparent placeholder without any error, and a later copy of a whole
  // frame into it fails. So a storage is kept only when made from a frame
  // the element `presented` (a frame callback came since its source was set,
  // or the element holds its current data) and read back once to hold that
  // frame: a video frame is opaque, the placeholder is not. The read is a
  // round trip to the GPU process that stalls its pipeline, so it runs once
  // per storage, not per frame; an upload that fails it makes the storage
  // anew the next time, and the texture is not drawn until one passes
  // (`holdsFrame`).
  upload(texture: WebGLTexture, video: HTMLVideoElement, presented: boolean): void {
    const gl = this.gl;
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    const size = `${video.videoWidth}x${video.videoHeight}`;
    if (this.storage.get(texture) === size) {
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, gl.RGBA, gl.UNSIGNED_BYTE, video);
      return;
    }
    this.storage.delete(texture);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, video);
    if (presented && video.videoWidth > 0 && this.tookFrame(texture)) this.storage.set(texture, size);
  }

  // Whether the texture's first texel is opaque, as every texel of a video
  // frame is. A driver that cannot read the texture back cannot tell, and
  // the upload is trusted.
  private tookFrame(texture: WebGLTexture): boolean {
    const gl = this.gl;
    this.checkFramebuffer ??= gl.createFramebuffer();
    gl.bindFramebuffer(gl.FRAMEBUFFER, this.checkFramebuffer);
    try {
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
      if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE) return true;
      const texel = new Uint8Array(4);
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, texel);
      return texel[3] !== 0;
    } finally {
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    }
  }

  // Whether the texture holds a frame the element presented: an upload that
  // came before the frame leaves a transparent placeholder, which is never
  // drawn (the canvas keeps what it shows until the frame is there).
  holdsFrame(texture: WebGLTexture): boolean {
    return this.storage.has(texture);
  }

  // The texture's next frame makes its storage anew (its slot takes another clip).
  forget(texture: WebGLTexture): void {
    this.storage.delete(texture);
  }

  // Paints the texture's frame with the placement into whatever is bound
  // (the canvas, or a read-back target), over a cleared viewport of
  // `width` × `height`. The program, the texture and the uniforms stay bound
  // for whoever draws the same quad next.
  paint(texture: WebGLTexture, frame: FrameSize, placement: Placement, width: number, height: number): void {
    const gl = this.gl;
    const u = this.uniforms;
    if (!u) throw new Error(this.words.noProgram);
    gl.viewport(0, 0, width, height);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.uniform2f(u.scale, placement.scale[0], placement.scale[1]);
    gl.uniform1f(u.offsetY, placement.offsetY);
    gl.uniform1f(u.opacity, placement.opacity);
    gl.uniform2f(u.texel, 1 / Math.max(1, frame.videoWidth), 1 / Math.max(1, frame.videoHeight));
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  }

  /** Clears the canvas and paints the frame on it. */
  draw(texture: WebGLTexture, frame: FrameSize, placement: Placement = FULL_CANVAS): void {
    this.paint(texture, frame, placement, this.gl.drawingBufferWidth, this.gl.drawingBufferHeight);
  }

  clear(): void {
    const gl = this.gl;
    if (gl.isContextLost()) return;
    gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
    gl.clear(gl.COLOR_BUFFER_BIT);
  }

  /** Deletes the textures and what the renderer made, and clears the canvas. */
  dispose(textures: WebGLTexture[]): void {
    const gl = this.gl;
    if (!gl.isContextLost()) {
      for (const texture of textures) gl.deleteTexture(texture);
      gl.deleteFramebuffer(this.checkFramebuffer);
      gl.deleteBuffer(this.buffer);
      gl.deleteProgram(this.program);
    }
    this.clear();
    this.checkFramebuffer = null;
    this.program = null;
    this.buffer = null;
  }

  /** Disposes, then gives the context back to the browser at once (pages hold only a few). */
  release(textures: WebGLTexture[]): void {
    this.dispose(textures);
    this.gl.getExtension('WEBGL_lose_context')?.loseContext();
  }
}
