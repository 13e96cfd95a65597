// When a clip is over although its element never said "ended". On a busy
// machine WebKitGTK's player sometimes stops on the last frame of a clip (media time within a frame of the duration) and
// never sends "ended": the element then waits, reports `stalled` and stays
// there, and the action she was playing never hands back to her idle. Her
// clips are played from memory, so a clip standing still at its end has
// nothing left to wait for: it counts as ended, and its element's "waiting"
// or "stalled" there says only that. An action that stands still
// anywhere for long is given up the same way, so that she goes back to her
// idle instead of freezing on it; a reply is left alone there, its stream
// may still be catching up with the service. A looping idle at its end
// starts over (her loops rewind themselves, alpha-video.ts); one still in its
// middle is only started over when it stays there (LOOP_STUCK_MS).
import { nearEnd } from '../../../widgets/alpha-video';

// How long a clip must have stood still there: several frames' time, so
// that one late frame on a slow machine does not end it early.
export const END_STILL_MS = 600;
// A loop waits less: starting it over a frame early costs nothing, while
// standing still there shows as a freeze (WebKitGTK stops her idle on its
// last frame now and then).
export const LOOP_END_STILL_MS = 200;
// How long an action may stand still anywhere before it is given up.
export const ACTION_STILL_MS = 8000;
// How long a looping idle may stand still in its middle before it starts
// over: after a long stall of the whole page (a machine short of memory
// swapping it out) WebKitGTK's player sometimes stops there for good, its
// clip at hand in memory and nothing awaited; a seek starts its pipeline
// again (the player does it, not `clipStop`: the pass is not over).
export const LOOP_STUCK_MS = ACTION_STILL_MS;

export interface ClipProgress {
  loop: boolean;
  reply: boolean;
  ended: boolean;
  time: number;
  duration: number;
  stillMs: number;
  // The element said it is waiting for data ("waiting" or "stalled").
  waiting: boolean;
}

// `at_end`: over, as if "ended" came; `given_up`: an action that stopped
// short of its end; null: playing, or nothing to decide.
export type ClipStop = 'at_end' | 'given_up' | null;

export function clipStop(clip: ClipProgress): ClipStop {
  if (clip.ended) return 'at_end';
  const still = clip.loop ? LOOP_END_STILL_MS : END_STILL_MS;
  if (nearEnd(clip.time, clip.duration) && (clip.waiting || clip.stillMs >= still)) return 'at_end';
  if (!clip.reply && !clip.loop && clip.stillMs >= ACTION_STILL_MS) return 'given_up';
  return null;
}
