// What a reply stream does about an error hls.js could not mend itself. A
// decoder or Media Source that fails once (WebKit's media stack under load)
// usually plays on after the media is attached afresh, so a stream is not
// given up at its first fault: a media error is answered by re-attaching,
// a second one soon after by re-attaching with the other audio codec, and
// a lost download by loading again once. Anything beyond that, or of
// another kind, fails the stream.

// How close together two media errors count as the same trouble.
export const MEDIA_RECOVERY_WINDOW_MS = 3000;

export type RecoveryStep = 'recover_media' | 'swap_codec_and_recover' | 'restart_load' | 'fail';

// hls.js's error types, by the names it gives them.
const MEDIA_ERROR = 'mediaError';
const NETWORK_ERROR = 'networkError';

const within = (since: number | null, at: number) => since !== null && at - since <= MEDIA_RECOVERY_WINDOW_MS;

export class StreamRecovery {
  private mediaRecoveredAt: number | null = null;
  private codecSwappedAt: number | null = null;
  private loadRestarted = false;

  // The step for a fatal error of `type` at `at` (ms); each step is taken
  // only once per window, so an error that keeps coming ends in `fail`.
  next(type: string, at: number): RecoveryStep {
    if (type === NETWORK_ERROR) {
      if (this.loadRestarted) return 'fail';
      this.loadRestarted = true;
      return 'restart_load';
    }
    if (type !== MEDIA_ERROR) return 'fail';
    if (!within(this.mediaRecoveredAt, at)) {
      this.mediaRecoveredAt = at;
      return 'recover_media';
    }
    if (!within(this.codecSwappedAt, at)) {
      this.codecSwappedAt = at;
      return 'swap_codec_and_recover';
    }
    return 'fail';
  }
}
