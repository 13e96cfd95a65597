// What a reply stream does about an error hls.js could not mend itself. A
// decoder or Media Source that fails once (WebKit's media stack under load)
// usually plays on after the media is attached afresh, so a stream is not
// given up at its first fault: a media error is answered by re-attaching
// (the second time with the other audio codec), a lost download by loading
// again once. Anything beyond that, or of another kind, fails the stream.
//
// WebKit fails a fresh Media Source at its start when its first buffer is
// pushed before its pipeline has linked the stream (its log: gst_pad_push()
// "not-linked", the element's "Failed to push buffer"): a race with the
// pipeline's set-up that a starved machine loses, most at a clip switch.
// Attached again at once, the source meets the same busy moment and fails
// again, so each attempt waits longer than the one before, and a run of them
// outlasts the busy moment.
export const MEDIA_RECOVERY_PAUSES_MS = [250, 500, 1000, 2000] as const;
// How long after a re-attachment a media error still counts as the same trouble.
export const MEDIA_RECOVERY_WINDOW_MS = 3000;

export type RecoveryStep = 'recover_media' | 'swap_codec_and_recover' | 'restart_load' | 'fail';

// A step and how long to wait before taking it.
export interface Recovery {
  step: RecoveryStep;
  afterMs: number;
}

// hls.js's error types, by the names it gives them.
const MEDIA_ERROR = 'mediaError';
const NETWORK_ERROR = 'networkError';

const FAIL: Recovery = { step: 'fail', afterMs: 0 };

export class StreamRecovery {
  // Re-attachments of the current trouble, and when the last one is taken.
  private mediaAttempts = 0;
  private reattachAt: number | null = null;
  private loadRestarted = false;

  // The step for a fatal error of `type` at `at` (ms); an error that keeps
  // coming ends in `fail`.
  next(type: string, at: number): Recovery {
    if (type === NETWORK_ERROR) {
      if (this.loadRestarted) return FAIL;
      this.loadRestarted = true;
      return { step: 'restart_load', afterMs: 0 };
    }
    if (type !== MEDIA_ERROR) return FAIL;
    if (this.reattachAt === null || at - this.reattachAt > MEDIA_RECOVERY_WINDOW_MS) this.mediaAttempts = 0;
    const afterMs = MEDIA_RECOVERY_PAUSES_MS[this.mediaAttempts];
    if (afterMs === undefined) return FAIL;
    this.mediaAttempts += 1;
    this.reattachAt = at + afterMs;
    return { step: this.mediaAttempts === 2 ? 'swap_codec_and_recover' : 'recover_media', afterMs };
  }

  // Whether `at` falls in the wait before a re-attachment: an error then is
  // the one being mended.
  waiting(at: number): boolean {
    return this.reattachAt !== null && at <= this.reattachAt;
  }
}
