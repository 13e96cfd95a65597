// A voice of the game pages: its name, and its sample, played in a hidden
// media element of the page, removed once the sample stops. The `her` page
// and the creation studio share this module alone, not the profile's state.
import { playerCopy } from '../../i18n';
import { serviceCopy } from '../onboarding/survey';
import type { PlaySample } from './her-model';

export function voiceName(voice: string): string {
  return voice === '' ? playerCopy('voices.own') : serviceCopy(`voices.${voice}`, voice);
}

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
