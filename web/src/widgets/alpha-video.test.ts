// The renderer's uploads against a GL that behaves as Chromium's does
// with video (measured in headless Chromium): an element without a frame to
// give makes a 1 × 1 transparent placeholder storage without any error, a
// copy from it copies nothing and fails nothing, and a whole frame copied
// into a storage of another size fails with INVALID_VALUE and leaves the
// storage as it was. A video frame reads back opaque.
import { describe, expect, it } from 'vitest';
import { AlphaRenderer, type RendererWords } from './alpha-video';

const WORDS = { noContext: 'no context' } as RendererWords;

const NO_ERROR = 0;
const INVALID_VALUE = 0x0501;
const FRAMEBUFFER_COMPLETE = 0x8cd5;

interface Storage {
  size: string;
  frame: boolean;
}

interface FakeVideo {
  videoWidth: number;
  videoHeight: number;
  hasFrame: boolean;
}

function fakeGl() {
  const storage = new Map<object, Storage>();
  let bound: object | null = null;
  let attached: object | null = null;
  let error = NO_ERROR;
  const counts = { allocations: 0, copies: 0, readBacks: 0 };
  const own: Record<string, unknown> = {
    NO_ERROR,
    INVALID_VALUE,
    FRAMEBUFFER_COMPLETE,
    createTexture: () => ({}),
    bindTexture: (_target: number, texture: object | null) => (bound = texture),
    framebufferTexture2D: (_target: number, _attachment: number, _kind: number, texture: object) => (attached = texture),
    checkFramebufferStatus: () => FRAMEBUFFER_COMPLETE,
    readPixels: (...args: unknown[]) => {
      counts.readBacks += 1;
      (args[6] as Uint8Array).set(storage.get(attached!)?.frame ? [40, 80, 120, 255] : [0, 0, 0, 0]);
    },
    texImage2D: (...args: unknown[]) => {
      counts.allocations += 1;
      if (args.length === 9) {
        storage.set(bound!, { size: `${args[3]}x${args[4]}`, frame: false });
        return;
      }
      const video = args[5] as FakeVideo;
      storage.set(bound!, video.hasFrame ? { size: `${video.videoWidth}x${video.videoHeight}`, frame: true } : { size: '1x1', frame: false });
    },
    texSubImage2D: (...args: unknown[]) => {
      counts.copies += 1;
      const video = args[6] as FakeVideo;
      if (!video.hasFrame) return;
      const held = storage.get(bound!)!;
      if (held.size !== `${video.videoWidth}x${video.videoHeight}`) error = INVALID_VALUE;
      else held.frame = true;
    },
    getError: () => {
      const last = error;
      error = NO_ERROR;
      return last;
    },
  };
  // Every other call succeeds and answers something truthy; every other
  // constant is a number.
  const gl = new Proxy(own, {
    get: (target, name: string) => (name in target ? target[name] : /^[A-Z_0-9]+$/.test(name) ? 1 : () => ({})),
  });
  return { gl, storage, counts };
}

type Step = { frame: boolean; presented: boolean } | 'forget';

describe('AlphaRenderer.upload', () => {
  it('draws a texture only once it holds a whole frame, read back once per storage', () => {
    const early = { frame: false, presented: false };
    const shown = { frame: true, presented: true };
    const table: { name: string; steps: Step[]; holds: boolean[]; allocations: number; readBacks: number }[] = [
      // A frame at once: made and read back once, then copies alone.
      { name: 'frames from the start', steps: [shown, shown, shown], holds: [true, true, true], allocations: 1, readBacks: 1 },
      // The upload before the frame is not kept and not read: the first
      // presented frame makes the storage.
      { name: 'an upload before the frame', steps: [early, shown, shown], holds: [false, true, true], allocations: 2, readBacks: 1 },
      // The element said it had shown a frame but gave none: the read-back
      // finds the placeholder, and the next frame makes the storage anew.
      {
        name: 'a placeholder from a presented element',
        steps: [{ frame: false, presented: true }, shown, shown],
        holds: [false, true, true],
        allocations: 2,
        readBacks: 2,
      },
      // Its slot took another clip: nothing is drawn until its frame is in.
      {
        name: 'a forgotten storage',
        steps: [shown, 'forget', early, shown],
        holds: [true, false, false, true],
        allocations: 3,
        readBacks: 2,
      },
    ];
    for (const row of table) {
      const { gl, storage, counts } = fakeGl();
      const compositor = new AlphaRenderer({ getContext: () => gl } as unknown as HTMLCanvasElement, WORDS);
      const texture = compositor.createTexture();
      Object.assign(counts, { allocations: 0, copies: 0, readBacks: 0 });
      const holds: boolean[] = [];
      for (const step of row.steps) {
        if (step === 'forget') compositor.forget(texture);
        else {
          const video = { videoWidth: 320, videoHeight: 240, hasFrame: step.frame, readyState: 4 };
          compositor.upload(texture, video as unknown as HTMLVideoElement, step.presented);
        }
        holds.push(compositor.holdsFrame(texture));
      }
      expect(holds, row.name).toEqual(row.holds);
      expect(storage.get(texture), row.name).toEqual({ size: '320x240', frame: true });
      expect({ allocations: counts.allocations, readBacks: counts.readBacks }, row.name).toEqual({
        allocations: row.allocations,
        readBacks: row.readBacks,
      });
    }
  });
});
