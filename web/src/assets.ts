// Pictures and sounds of the front end, made for it (the brand mark is drawn
// in SVG, the sounds are synthesised by scripts/make-sounds.sh); the build
// gives each its address under the app origin.
import brandMark from './assets/brand-mark.svg';
import chime from './assets/sounds/chime.wav';
import music from './assets/sounds/music.wav';
import openingAmbience from './assets/sounds/opening-ambience.wav';
import pop from './assets/sounds/pop.wav';
import tap from './assets/sounds/tap.wav';

export const assets = {
  brandMark,
  sounds: { chime, pop, tap, openingAmbience, music },
} as const;
