// The WebGL side of the pet's player: the shared alpha-video renderer
// (widgets/alpha-video.ts, one texture per video slot) drawing her standing
// on the canvas's bottom edge, and the small off-screen target that measures
// how many empty rows stand under her feet. The player decides what to draw
// and when; this module only knows how.
import { AlphaRenderer, FULL_CANVAS, type FrameSize, type RendererWords } from '../../../widgets/alpha-video';
import { createReadTarget } from '../../../widgets/gl-target';
import { bottomOffset, bottomTrim, fitScale, TRIM_HEIGHT, TRIM_WIDTH } from './geometry';

export type { FrameSize } from '../../../widgets/alpha-video';

export const NO_WEBGL = 'WebGL 不可用，无法显示透明角色。请检查显卡驱动和 WebKitGTK。';

const WORDS: RendererWords = {
  noContext: NO_WEBGL,
  noBuffer: '无法创建视频顶点缓冲区。',
  noTexture: '无法创建视频纹理。',
  noShader: '无法创建视频着色器。',
  notCompiled: (log) => `视频着色器编译失败：${log || '未知编译错误'}`,
  noProgram: '无法创建视频渲染程序。',
  notLinked: (log) => log || '视频渲染程序链接失败。',
};

export class Compositor extends AlphaRenderer {
  private trimTarget: { texture: WebGLTexture; framebuffer: WebGLFramebuffer; pixels: Uint8Array<ArrayBuffer> } | null = null;
  private trimBroken = false;

  constructor(canvas: HTMLCanvasElement) {
    super(canvas, WORDS);
  }

  override build(): void {
    super.build();
    this.trimTarget = null;
    this.trimBroken = false;
  }

  // Clears the canvas and paints the texture's frame on it, fitted: centred,
  // or standing on the bottom edge with `trim` of empty rows pushed below it.
  drawFitted(texture: WebGLTexture, frame: FrameSize, alignBottom: boolean, trim: number, opacity = 1): void {
    const gl = this.gl;
    const scale = fitScale(frame.videoWidth, frame.videoHeight, gl.drawingBufferWidth, gl.drawingBufferHeight);
    this.draw(texture, frame, { scale, offsetY: alignBottom ? bottomOffset(scale[1], trim) : 0, opacity });
  }

  // The bottom trim of the frame in `texture`: null when it cannot be told
  // yet; 0 for good once the target cannot be made or read.
  measureTrim(texture: WebGLTexture, frame: FrameSize): number | null {
    if (this.trimBroken) return 0;
    const gl = this.gl;
    try {
      const target = this.trimTarget ?? this.makeTrimTarget();
      gl.bindFramebuffer(gl.FRAMEBUFFER, target.framebuffer);
      this.paint(texture, frame, FULL_CANVAS, TRIM_WIDTH, TRIM_HEIGHT);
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

  override dispose(textures: WebGLTexture[]): void {
    if (this.trimTarget && !this.gl.isContextLost()) {
      this.gl.deleteTexture(this.trimTarget.texture);
      this.gl.deleteFramebuffer(this.trimTarget.framebuffer);
    }
    this.trimTarget = null;
    super.dispose(textures);
  }
}
