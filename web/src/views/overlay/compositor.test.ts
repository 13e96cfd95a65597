// The compositor's uploads against a GL that behaves as Chromium's does
// with video (measured in headless Chromium): an element without a frame to
// give makes a 1 × 1 placeholder storage without any error, a copy from it
// copies nothing and fails nothing, and a whole frame copied into a storage
// of another size fails with INVALID_VALUE and leaves the storage as it was.
import { describe, expect, it } from 'vitest';
import { Compositor } from './compositor';

const NO_ERROR = 0;
const INVALID_VALUE = 0x0501;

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
  let error = NO_ERROR;
  const counts = { allocations: 0, copies: 0, errorReads: 0 };
  const own: Record<string, unknown> = {
    NO_ERROR,
    INVALID_VALUE,
    createTexture: () => ({}),
    bindTexture: (_target: number, texture: object | null) => (bound = texture),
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
      counts.errorReads += 1;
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

describe('Compositor.upload', () => {
  it('ends with the whole frame in the storage, checking one copy per storage', () => {
    const early = { frame: false, presented: false };
    const shown = { frame: true, presented: true };
    const table: { name: string; steps: Step[]; allocations: number; errorReads: number }[] = [
      // A frame at once: made once, the next copy checked, then copies alone.
      { name: 'frames from the start', steps: [shown, shown, shown, shown], allocations: 1, errorReads: 1 },
      // The first upload before the frame is not kept: the first presented
      // frame makes the storage.
      { name: 'an upload before the frame', steps: [early, shown, shown, shown], allocations: 2, errorReads: 1 },
      // The element said it had shown a frame but gave none: the first copy
      // into the placeholder fails and makes the storage anew.
      { name: 'a placeholder kept', steps: [{ frame: false, presented: true }, shown, shown, shown], allocations: 2, errorReads: 2 },
      // Its slot took another clip: the next upload makes a storage.
      { name: 'a forgotten storage', steps: [shown, shown, 'forget', shown, shown], allocations: 2, errorReads: 2 },
    ];
    for (const row of table) {
      const { gl, storage, counts } = fakeGl();
      const compositor = new Compositor({ getContext: () => gl } as unknown as HTMLCanvasElement);
      const texture = compositor.createTexture();
      Object.assign(counts, { allocations: 0, copies: 0, errorReads: 0 });
      for (const step of row.steps) {
        if (step === 'forget') {
          compositor.forget(texture);
          continue;
        }
        const video = { videoWidth: 320, videoHeight: 240, hasFrame: step.frame, readyState: 4 };
        compositor.upload(texture, video as unknown as HTMLVideoElement, step.presented);
      }
      expect(storage.get(texture), row.name).toEqual({ size: '320x240', frame: true });
      expect({ allocations: counts.allocations, errorReads: counts.errorReads }, row.name).toEqual({
        allocations: row.allocations,
        errorReads: row.errorReads,
      });
    }
  });
});
