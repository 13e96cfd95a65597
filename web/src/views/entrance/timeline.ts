// The entrance's clock: named cues at fixed scene times, a clock offset that
// skips forward to the next cue, and one-shots that fire once each, on the
// first frame that reaches them (a skip over one fires it at once). Pure:
// the frame loop feeds it frame times.
//
// A frame that comes long after the one before moves the scene on by
// `MAX_FRAME_STEP` only: a page starved of the processor (a loaded machine,
// the first frame of a fresh web process) plays her arrival slower instead
// of skipping the veil or her landing unseen. But the scene trails the clock
// by `MAX_SCENE_LAG` at most, so her arrival takes at most twice its length:
// the entrance covers the whole screen, and on a machine that stays starved
// (a frame every few seconds) it would otherwise hold the player's desktop
// for minutes.

export const ENTRANCE_CUES = [
  { name: 'dim', at: 0 },
  { name: 'flight', at: 400 },
  { name: 'land', at: 1600 },
  { name: 'reveal', at: 2400 },
  { name: 'name', at: 3000 },
  { name: 'recede', at: 5500 },
] as const;

export const ENTRANCE_END = 6100;

export const MAX_FRAME_STEP = 100;

export const MAX_SCENE_LAG = ENTRANCE_END;

export type CueName = (typeof ENTRANCE_CUES)[number]['name'];

export interface Timeline {
  // The scene time of a frame time (ms since the start); cues reached since
  // the last frame are reported in order, then due one-shots.
  advance(frameMs: number): number;
  // Jumps the scene time of `frameMs` to the next cue (or the end); never back.
  skip(frameMs: number): void;
  // True once the scene time has reached the end.
  readonly ended: boolean;
}

export interface TimelineHooks {
  cue(name: CueName, sceneMs: number): void;
  // The one-shots by their scene time.
  shots: ReadonlyArray<{ at: number; fire: () => void }>;
  end(): void;
}

export function createTimeline(hooks: TimelineHooks): Timeline {
  let offset = 0;
  let last = 0;
  let passed = -1;
  let ended = false;
  const fired = new Set<number>();

  const reach = (scene: number) => {
    while (passed + 1 < ENTRANCE_CUES.length && ENTRANCE_CUES[passed + 1]!.at <= scene) {
      passed += 1;
      hooks.cue(ENTRANCE_CUES[passed]!.name, scene);
    }
    hooks.shots.forEach((shot, i) => {
      if (!fired.has(i) && shot.at <= scene) {
        fired.add(i);
        shot.fire();
      }
    });
    if (!ended && scene >= ENTRANCE_END) {
      ended = true;
      hooks.end();
    }
  };

  // The time a stall took beyond one long step is taken off the scene.
  const sceneAt = (frameMs: number) => {
    const step = frameMs - last;
    if (step > MAX_FRAME_STEP) offset = Math.max(offset - (step - MAX_FRAME_STEP), -MAX_SCENE_LAG);
    last = Math.max(last, frameMs);
    return frameMs + offset;
  };

  return {
    advance(frameMs) {
      const scene = sceneAt(frameMs);
      reach(scene);
      return scene;
    },
    skip(frameMs) {
      const scene = sceneAt(frameMs);
      const next = ENTRANCE_CUES.find((c) => c.at > scene)?.at ?? ENTRANCE_END;
      if (next > scene) offset += next - scene;
      reach(frameMs + offset);
    },
    get ended() {
      return ended;
    },
  };
}
