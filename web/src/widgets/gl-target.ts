// An RGBA texture attached to a framebuffer of its own: what the pet's
// compositor draws its trim probe into and the hit shape reads her outline
// back from.

export interface ReadTarget {
  texture: WebGLTexture;
  framebuffer: WebGLFramebuffer;
  /** Whether the driver can draw into it; an incomplete pair must not be used. */
  complete: boolean;
}

/** Creates the pair at `width` × `height`, nearest-sampled and clamped, and leaves its framebuffer bound. */
export function createReadTarget(gl: WebGLRenderingContext, width: number, height: number): ReadTarget {
  const texture = gl.createTexture();
  const framebuffer = gl.createFramebuffer();
  if (!texture || !framebuffer) throw new Error('read-back target unavailable');
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
  gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
  const complete = gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE;
  return { texture, framebuffer, complete };
}
