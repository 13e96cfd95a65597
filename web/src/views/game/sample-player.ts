// A voice sample of the game pages, played in a hidden media element of the
// page, removed once the sample stops.
import type { PlaySample } from './her-model';

export const playSample: PlaySample = (address, events) => {
  const audio = document.createElement('audio');
  audio.dataset.herSample = '';
  audio.hidden = true;
  let stopped = false;
  audio.addEventListener('playing', () => {
    if (!stopped) events.playing();
  });
  audio.addEventListener('ended', () => {
    if (!stopped) events.ended();
  });
  audio.addEventListener('error', () => {
    if (!stopped) events.failed(new Error(`the sample could not be played (${audio.error?.code ?? 0})`));
  });
  audio.src = address;
  document.body.append(audio);
  audio.play().catch((error: unknown) => {
    if (!stopped) events.failed(error);
  });
  return {
    stop() {
      stopped = true;
      audio.pause();
      audio.remove();
    },
  };
};
