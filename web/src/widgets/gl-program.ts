// Compiling and linking a WebGL program, and the frame texture an
// alpha-packed clip is uploaded into, for the alpha-video renderer
// (alpha-video.ts). Each caller words its own failures (the player's texts,
// the words of a log line), so the helper throws with the caller's words and
// frees what it made before it throws.

export interface ProgramWords {
  /** No shader object could be made (a lost context). */
  noShader: string;
  /** A shader did not compile; `log` is the driver's, maybe empty. */
  notCompiled: (log: string) => string;
  /** No program object could be made. */
  noProgram: string;
  /** The program did not link; `log` is the driver's, maybe empty. */
  notLinked: (log: string) => string;
}

function compileShader(gl: WebGLRenderingContext, type: number, source: string, words: ProgramWords): WebGLShader {
  const shader = gl.createShader(type);
  if (!shader) throw new Error(words.noShader);
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
    const log = gl.getShaderInfoLog(shader) ?? '';
    gl.deleteShader(shader);
    throw new Error(words.notCompiled(log));
  }
  return shader;
}

/** The linked program of the two sources, not yet in use; throws with `words`. */
export function linkProgram(gl: WebGLRenderingContext, vertex: string, fragment: string, words: ProgramWords): WebGLProgram {
  const made: WebGLShader[] = [];
  try {
    made.push(compileShader(gl, gl.VERTEX_SHADER, vertex, words));
    made.push(compileShader(gl, gl.FRAGMENT_SHADER, fragment, words));
    const program = gl.createProgram();
    if (!program) throw new Error(words.noProgram);
    for (const shader of made) gl.attachShader(program, shader);
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
      const log = gl.getProgramInfoLog(program) ?? '';
      gl.deleteProgram(program);
      throw new Error(words.notLinked(log));
    }
    return program;
  } finally {
    // A linked program keeps its own copy; the shaders are not needed again.
    for (const shader of made) gl.deleteShader(shader);
  }
}

/** A texture for video frames, linear and clamped at its edges, left bound; null on a lost context. */
export function createFrameTexture(gl: WebGLRenderingContext): WebGLTexture | null {
  const texture = gl.createTexture();
  if (!texture) return null;
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  return texture;
}
