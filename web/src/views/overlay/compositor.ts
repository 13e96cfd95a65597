// The WebGL side of the pet's player: one program that composes each
// alpha-packed frame (colour in the left half, the matte's red channel in
// the right half) into premultiplied colour with real transparency, one quad,
// one texture per video slot, and the small off-screen target that measures
// how many empty rows stand under her feet. The player decides what to draw
// and when; this module only knows how.
import { createFrameTexture, linkProgram, type ProgramWords } from '../../widgets/gl-program';
import { createReadTarget } from '../../widgets/gl-target';
import { bottomOffset, bottomTrim, fitScale, TRIM_HEIGHT, TRIM_WIDTH } from './geometry';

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
const FRAGMENT = `
precision mediump float;
uniform sampler2D u_video;
uniform vec2 u_texel;
uniform float u_opacity;
varying vec2 v_uv;
void main() {
  float half_texel = u_texel.x * 0.5;
  vec3 colour = texture2D(u_video, vec2(clamp(v_uv.x * 0.5, half_texel, 0.5 - half_texel), v_uv.y)).rgb;
  float alpha = texture2D(u_video, vec2(clamp(0.5 + v_uv.x * 0.5, 0.5 + half_texel, 1.0 - half_texel), v_uv.y)).r;
  gl_FragColor = vec4(colour * alpha, alpha) * u_opacity;
}`;

export const NO_WEBGL = 'WebGL 不可用，无法显示透明角色。请检查显卡驱动和 WebKitGTK。';

interface Uniforms {
  scale: WebGLUniformLocation | null;
  offsetY: WebGLUniformLocation | null;
  opacity: WebGLUniformLocation | null;
  video: WebGLUniformLocation | null;
  texel: WebGLUniformLocation | null;
}

// A texture's storage: the frame size it was made for, and whether a copy
// into it has been seen to succeed.
interface Storage {
  size: string;
  checked: boolean;
}

export interface FrameSize {
  videoWidth: number;
  videoHeight: number;
}

const PROGRAM_WORDS: ProgramWords = {
  noShader: '无法创建视频着色器。',
  notCompiled: (log) => `视频着色器编译失败：${log || '未知编译错误'}`,
  noProgram: '无法创建视频渲染程序。',
  notLinked: (log) => log || '视频渲染程序链接失败。',
};

export class Compositor {
  readonly gl: WebGLRenderingContext;
  private program: WebGLProgram | null = null;
  private buffer: WebGLBuffer | null = null;
  private uniforms: Uniforms | null = null;
  private trimTarget: { texture: WebGLTexture; framebuffer: WebGLFramebuffer; pixels: Uint8Array<ArrayBuffer> } | null = null;
  private trimBroken = false;
  // Each texture's storage, once it was made from a frame known to be there.
  private readonly storage = new WeakMap<WebGLTexture, Storage>();

  constructor(canvas: HTMLCanvasElement) {
    const gl = canvas.getContext('webgl', {
      alpha: true,
      premultipliedAlpha: true,
      antialias: false,
      depth: false,
      stencil: false,
      powerPreference: 'low-power',
    });
    if (!gl) throw new Error(NO_WEBGL);
    this.gl = gl;
    this.build();
  }

  // Builds the program and the quad; again after a lost context came back.
  build(): void {
    const gl = this.gl;
    const program = linkProgram(gl, VERTEX, FRAGMENT, PROGRAM_WORDS);
    const buffer = gl.createBuffer();
    if (!buffer) throw new Error('无法创建视频顶点缓冲区。');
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
      video: gl.getUniformLocation(program, 'u_video'),
      texel: gl.getUniformLocation(program, 'u_texel'),
    };
    gl.uniform1i(this.uniforms.video, 0);
    gl.activeTexture(gl.TEXTURE0);
    gl.clearColor(0, 0, 0, 0);
    this.program = program;
    this.buffer = buffer;
    this.trimTarget = null;
    this.trimBroken = false;
  }

  createTexture(): WebGLTexture {
    const gl = this.gl;
    const texture = createFrameTexture(gl);
    if (!texture) throw new Error('无法创建视频纹理。');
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
  // placeholder without any error, and every copy of a whole frame into it
  // fails with INVALID_VALUE, so the slot would stay transparent for good.
  // So a storage is kept only when made from a frame the element `presented`
  // (a frame callback came since its source was set); an upload before that
  // makes the storage anew the next time. The first copy into a kept storage
  // is checked once with `getError`, and a failed copy makes it anew: the
  // check is a round trip to the GPU process that stalls its pipeline, so it
  // runs once per storage, not per frame (a storage that took one whole frame
  // takes every later frame of its size).
  upload(texture: WebGLTexture, video: HTMLVideoElement, presented: boolean): void {
    const gl = this.gl;
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    const size = `${video.videoWidth}x${video.videoHeight}`;
    const kept = this.storage.get(texture);
    if (kept?.size === size) {
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, gl.RGBA, gl.UNSIGNED_BYTE, video);
      // A copy from an element without a frame copies nothing and fails
      // nothing: only a presented frame tells.
      if (kept.checked || !presented) return;
      if (gl.getError() === gl.NO_ERROR) {
        kept.checked = true;
        return;
      }
    }
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, video);
    if (presented && video.videoWidth > 0) this.storage.set(texture, { size, checked: false });
    else this.storage.delete(texture);
  }

  // The texture's next frame makes its storage anew (its slot takes another clip).
  forget(texture: WebGLTexture): void {
    this.storage.delete(texture);
  }

  private setUniforms(frame: FrameSize, scale: [number, number], offsetY: number, opacity: number): void {
    const gl = this.gl;
    const u = this.uniforms;
    if (!u) throw new Error('无法创建视频渲染程序。');
    gl.uniform2f(u.scale, scale[0], scale[1]);
    gl.uniform1f(u.offsetY, offsetY);
    gl.uniform1f(u.opacity, opacity);
    gl.uniform2f(u.texel, 1 / Math.max(1, frame.videoWidth), 1 / Math.max(1, frame.videoHeight));
  }

  // Clears the canvas and paints the texture's frame on it, standing on the
  // bottom edge with `trim` of empty rows pushed below it. The program, the
  // texture and the uniforms stay bound for whoever draws the same quad next.
  draw(texture: WebGLTexture, frame: FrameSize, trim: number, opacity = 1): void {
    const gl = this.gl;
    const width = gl.drawingBufferWidth;
    const height = gl.drawingBufferHeight;
    const scale = fitScale(frame.videoWidth, frame.videoHeight, width, height);
    gl.viewport(0, 0, width, height);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.bindTexture(gl.TEXTURE_2D, texture);
    this.setUniforms(frame, scale, bottomOffset(scale[1], trim), opacity);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  }

  // The bottom trim of the frame in `texture`: null when it cannot be told
  // yet; 0 for good once the target cannot be made or read.
  measureTrim(texture: WebGLTexture, frame: FrameSize): number | null {
    if (this.trimBroken) return 0;
    const gl = this.gl;
    try {
      const target = this.trimTarget ?? this.makeTrimTarget();
      gl.bindFramebuffer(gl.FRAMEBUFFER, target.framebuffer);
      gl.viewport(0, 0, TRIM_WIDTH, TRIM_HEIGHT);
      gl.clear(gl.COLOR_BUFFER_BIT);
      gl.bindTexture(gl.TEXTURE_2D, texture);
      this.setUniforms(frame, [1, 1], 0, 1);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      gl.readPixels(0, 0, TRIM_WIDTH, TRIM_HEIGHT, gl.RGBA, gl.UNSIGNED_BYTE, target.pixels);
      return bottomTrim(target.pixels);
    } catch {
      this.trimBroken = true;
      return 0;
    } finally {
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
    }
  }

  private makeTrimTarget() {
    const gl = this.gl;
    const { texture, framebuffer, complete } = createReadTarget(gl, TRIM_WIDTH, TRIM_HEIGHT);
    if (!complete) {
      gl.deleteTexture(texture);
      gl.deleteFramebuffer(framebuffer);
      throw new Error('trim target incomplete');
    }
    this.trimTarget = { texture, framebuffer, pixels: new Uint8Array(TRIM_WIDTH * TRIM_HEIGHT * 4) };
    return this.trimTarget;
  }

  clear(): void {
    const gl = this.gl;
    if (gl.isContextLost()) return;
    gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
    gl.clear(gl.COLOR_BUFFER_BIT);
  }

  dispose(textures: WebGLTexture[]): void {
    const gl = this.gl;
    if (!gl.isContextLost()) {
      for (const texture of textures) gl.deleteTexture(texture);
      if (this.trimTarget) {
        gl.deleteTexture(this.trimTarget.texture);
        gl.deleteFramebuffer(this.trimTarget.framebuffer);
      }
      gl.deleteBuffer(this.buffer);
      gl.deleteProgram(this.program);
    }
    this.clear();
    this.trimTarget = null;
    this.program = null;
    this.buffer = null;
  }
}
