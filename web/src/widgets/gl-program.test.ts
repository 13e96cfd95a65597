// Linking a WebGL program against a scripted context: each failure is worded
// by the caller's words, and nothing made along the way is left behind.
import { describe, expect, it } from 'vitest';
import { linkProgram, type ProgramWords } from './gl-program';

const WORDS: ProgramWords = {
  noShader: 'no shader',
  notCompiled: (log) => `compile: ${log || 'silent'}`,
  noProgram: 'no program',
  notLinked: (log) => `link: ${log || 'silent'}`,
};

interface Script {
  shaders?: number; // how many shader objects can be made
  badShader?: { index: number; log: string | null };
  noProgram?: boolean;
  linkLog?: string | null; // the program does not link
}

// The constants are the ones WebGL uses; the object records what lives.
function scriptedContext(script: Script) {
  const live = new Set<string>();
  let made = 0;
  const gl = {
    VERTEX_SHADER: 0x8b31,
    FRAGMENT_SHADER: 0x8b30,
    COMPILE_STATUS: 0x8b81,
    LINK_STATUS: 0x8b82,
    createShader: () => {
      if (made >= (script.shaders ?? 2)) return null;
      const name = `shader${made++}`;
      live.add(name);
      return name;
    },
    shaderSource: () => {},
    compileShader: () => {},
    getShaderParameter: (shader: string) => shader !== `shader${script.badShader?.index ?? -1}`,
    getShaderInfoLog: () => script.badShader?.log ?? null,
    deleteShader: (shader: string) => live.delete(shader),
    createProgram: () => {
      if (script.noProgram) return null;
      live.add('program');
      return 'program';
    },
    attachShader: () => {},
    linkProgram: () => {},
    getProgramParameter: () => script.linkLog === undefined,
    getProgramInfoLog: () => script.linkLog ?? null,
    deleteProgram: (program: string) => live.delete(program),
  };
  return { gl: gl as unknown as WebGLRenderingContext, live };
}

describe('linkProgram', () => {
  it('words each failure as the caller asks and frees what it made', () => {
    const cases: { name: string; script: Script; error: string }[] = [
      { name: 'no shader object', script: { shaders: 0 }, error: 'no shader' },
      { name: 'no second shader object', script: { shaders: 1 }, error: 'no shader' },
      { name: 'vertex stage fails', script: { badShader: { index: 0, log: 'ERROR: 0:3' } }, error: 'compile: ERROR: 0:3' },
      { name: 'fragment stage fails silently', script: { badShader: { index: 1, log: '' } }, error: 'compile: silent' },
      { name: 'no program object', script: { noProgram: true }, error: 'no program' },
      { name: 'link fails', script: { linkLog: 'varying v_uv not written' }, error: 'link: varying v_uv not written' },
      { name: 'link fails without a log', script: { linkLog: null }, error: 'link: silent' },
    ];
    for (const c of cases) {
      const { gl, live } = scriptedContext(c.script);
      expect(() => linkProgram(gl, 'v', 'f', WORDS), c.name).toThrow(c.error);
      expect([...live], c.name).toEqual([]);
    }
  });

  it('returns the linked program and keeps no shader', () => {
    const { gl, live } = scriptedContext({});
    expect(linkProgram(gl, 'v', 'f', WORDS)).toBe('program');
    expect([...live]).toEqual(['program']);
  });
});
