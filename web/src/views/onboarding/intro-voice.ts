// One line of her voiced introduction: an audio element for the line's clip
// that tells whether it was heard to its end or could not play, and that lets
// go of its source once it ended, failed or was stopped. A paused or ended
// element keeps its media pipeline (decoder, queues, threads) until it is
// collected, and each line, and each replay, makes a new one.
import { errorMessage } from '../../player-errors';
import { releaseMedia } from '../../widgets/release-media';

export interface LineListener {
  /** The clip played to its end. */
  heard(): void;
  /** The element failed, with its media error code (null when it has none). */
  failed(code: number | null): void;
  /** The start was refused (the play promise failed), with why. */
  refused(error: string): void;
}

/** Plays the clip at `url` once; the answer stops it. Nothing is told after a stop. */
export function playLine(url: string, listener: LineListener): () => void {
  const audio = new Audio(url);
  let over = false;
  const release = () => {
    if (over) return false;
    over = true;
    releaseMedia(audio);
    return true;
  };
  audio.addEventListener('ended', () => {
    if (release()) listener.heard();
  });
  audio.addEventListener('error', () => {
    const code = audio.error?.code ?? null;
    if (release()) listener.failed(code);
  });
  audio.play().catch((error: unknown) => {
    if (release()) listener.refused(errorMessage(error));
  });
  return () => void release();
}
