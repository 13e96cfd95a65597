// The course of one entrance, from `entrance_ready` to `entrance_close`: the
// 6.1 s timeline (or, with reduced motion, the card alone), the card's
// settling and fading, the fold, the wait for the said line (and for at
// least 1.8 s after a claim, so that its echo plays out), and the close,
// which happens once whoever asks for it first (the end, a skip, Escape).
// The view owns it through an effect; its clock, frames and commands come
// in from outside so that tests drive them.
import { errorMessage } from '../../player-errors';
import { createTimeline, type Timeline } from './timeline';
import type { Scene } from './scene';
import type { EntranceSounds, SoundCue } from './sounds';

export type CardPhase = 'hidden' | 'in' | 'settled' | 'gone';

export const CLAIM_HOLD_MS = 1800;
const CARD_GONE_AFTER_MS = 1300;
const CARD_FADE_MS = 400;
const REDUCED_SETTLE_MS = 2200;
const REDUCED_CONTINUE_MS = 1400;

export interface PerformanceDeps {
  ready(): Promise<unknown>;
  reveal(): Promise<unknown>;
  folded(): Promise<unknown>;
  close(): Promise<unknown>;
  log(event: string, data: Record<string, unknown>, level?: 'info' | 'warn'): void;
  now(): number;
  frame(callback: (time: number) => void): number;
  cancelFrame(handle: number): void;
  // The canvas's drawing, per frame, at scene time t.
  draw(t: number): void;
  card(phase: CardPhase): void;
  fold(): void;
  scene: Pick<Scene, 'burst' | 'claim'>;
  sounds: EntranceSounds;
  reduced: boolean;
  source: string;
  bond: string | null;
  picture: boolean;
}

export interface Performance {
  // Runs the entrance to its end; rejects when `entrance_ready` or
  // `entrance_folded` fails (the view then closes).
  run(): Promise<void>;
  // A left press: the timeline jumps to its next cue.
  skipCue(): void;
  // The skip button or Escape: the entrance closes now.
  skip(): void;
  claim(line: number): void;
  done(): void;
  // Closes once; later calls do nothing.
  close(): void;
  readonly closed: boolean;
}

function signal(): { promise: Promise<void>; fire: () => void } {
  let fire = () => {};
  const promise = new Promise<void>((resolve) => (fire = resolve));
  return { promise, fire };
}

export function createPerformance(d: PerformanceDeps): Performance {
  let start = 0;
  let closed = false;
  let frameHandle: number | null = null;
  let claimHoldUntil = 0;
  let sceneTime = 0;
  let settledAt: number | null = null;
  const finished = signal();
  const doneSignal = signal();
  const closedSignal = signal();
  const timers = new Set<ReturnType<typeof setTimeout>>();

  const ms = () => Math.round(d.now() - start);
  const phase = (name: string) => d.log('phase', { phase: name, ms: ms() });
  const sleep = (delay: number) =>
    Promise.race([
      new Promise<void>((resolve) => {
        const timer = setTimeout(() => {
          timers.delete(timer);
          resolve();
        }, delay);
        timers.add(timer);
      }),
      closedSignal.promise,
    ]);
  const play = (cue: SoundCue) => d.sounds.play(cue);
  const reveal = () => {
    d.reveal().catch((error: unknown) => d.log('reveal_failed', { error: errorMessage(error) }, 'warn'));
  };
  const settle = () => {
    if (settledAt !== null) return;
    settledAt = d.now();
    d.card('settled');
    void sleep(CARD_GONE_AFTER_MS).then(() => {
      if (!closed) d.card('gone');
    });
  };
  // The card has faded: 1.7 s after it settled, at once when it never did.
  const cardFaded = () =>
    settledAt === null ? Promise.resolve() : sleep(Math.max(0, settledAt + CARD_GONE_AFTER_MS + CARD_FADE_MS - d.now()));

  const timeline: Timeline = createTimeline({
    cue: (name) => phase(name),
    shots: [
      { at: 400, fire: () => play('whoosh') },
      {
        at: 1600,
        fire: () => {
          play('land');
          d.scene.burst('landing', sceneTime);
        },
      },
      {
        at: 2400,
        fire: () => {
          reveal();
          play('reveal');
          d.scene.burst('rising', sceneTime);
        },
      },
      { at: 3000, fire: () => d.card('in') },
      { at: 5500, fire: settle },
    ],
    end: () => finished.fire(),
  });

  const loop = (time: number) => {
    if (closed) return;
    sceneTime = timeline.advance(time - start);
    d.draw(sceneTime);
    frameHandle = d.frame(loop);
  };

  const self: Performance = {
    async run() {
      await d.ready();
      start = d.now();
      d.log('started', { source: d.source, bond: d.bond, reduced: d.reduced, picture: d.picture });
      if (d.reduced) {
        phase('reveal');
        reveal();
        d.card('in');
        await sleep(REDUCED_SETTLE_MS);
        if (!closed) settle();
        await sleep(REDUCED_CONTINUE_MS);
      } else {
        frameHandle = d.frame(loop);
        await Promise.race([finished.promise, closedSignal.promise]);
      }
      // Either way the window folds only once her card has faded.
      if (!closed) await cardFaded();
      if (closed) return;
      phase('folded');
      d.fold();
      await d.folded();
      await Promise.race([doneSignal.promise, closedSignal.promise]);
      const hold = claimHoldUntil - d.now();
      if (hold > 0) await sleep(hold);
      if (closed) return;
      phase('end');
      d.log('finished', { source: d.source, ms: ms() });
      self.close();
    },
    skipCue() {
      if (closed || d.reduced || timeline.ended) return;
      timeline.skip(d.now() - start);
    },
    skip() {
      if (closed) return;
      d.log('skipped', { ms: ms() });
      self.close();
    },
    claim(line) {
      if (closed || d.reduced) return;
      claimHoldUntil = d.now() + CLAIM_HOLD_MS;
      d.scene.claim(sceneTime);
      play('claim');
      phase(`claim_${line}`);
    },
    done() {
      doneSignal.fire();
    },
    close() {
      if (closed) return;
      closed = true;
      if (frameHandle !== null) d.cancelFrame(frameHandle);
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
      closedSignal.fire();
      d.sounds.dispose();
      d.close().catch(() => {});
    },
    get closed() {
      return closed;
    },
  };
  return self;
}

