// A reply's voice: an audio element, followed on every animation frame while
// it plays. The speech layer hears its time and its end (or that it cannot
// play) and stops it through the function `playVoice` answers. Once it ended
// or was stopped, the element lets go of its source: a paused element keeps
// its media pipeline until it is collected, in the web process every lasting
// window shares.
import type { VoiceListener } from './speech-model';
import { releaseMedia } from '../../../widgets/release-media';

export function playVoice(url: string, volume: number, listener: VoiceListener): () => void {
  const audio = new Audio(url);
  audio.volume = volume;
  let frame = 0;
  let stopped = false;
  const follow = () => {
    if (stopped) return;
    listener.time(audio.currentTime);
    if (!stopped) frame = requestAnimationFrame(follow);
  };
  const end = () => {
    if (!stopped) listener.ended();
    releaseMedia(audio);
  };
  audio.addEventListener('playing', () => {
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(follow);
  });
  audio.addEventListener('ended', end);
  audio.addEventListener('error', end);
  audio.play().catch(end);
  return () => {
    stopped = true;
    cancelAnimationFrame(frame);
    releaseMedia(audio);
  };
}
