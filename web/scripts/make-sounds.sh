#!/usr/bin/env bash
# Synthesises the front end's short interface sounds with sox (no recorded
# material): 48 kHz mono 16-bit WAV files under src/assets/sounds. Run it
# again after changing a recipe; the outputs are kept in the tree.
set -euo pipefail
out="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/src/assets/sounds"
mkdir -p "$out"
common=(-r 48000 -c 1 -b 16)

# A soft two-note chime for arrivals and notices.
sox -n "${common[@]}" "$out/chime.wav" synth 0.55 sine 880 sine 1318.5 remix 1,2 \
  fade q 0.005 0.55 0.45 gain -9
# A short bubble pop for speech bubbles.
sox -n "${common[@]}" "$out/pop.wav" synth 0.09 sine 420-980 fade q 0.002 0.09 0.06 gain -8
# A muted tap for buttons and drops.
sox -n "${common[@]}" "$out/tap.wav" synth 0.05 pinknoise lowpass 1800 fade q 0.001 0.05 0.04 gain -12
# The login window's ambience: a quiet, slowly beating pad that loops
# without a seam (whole cycles of every tone in 8 s).
sox -n -r 16000 -c 1 -b 16 "$out/opening-ambience.wav" synth 8 sine 220 sine 277.5 sine 330 sine 440.125 \
  remix 1-4 tremolo 0.25 30 lowpass 1200 gain -20
# The pet's background music: a soft, slowly moving pad in whole cycles of
# every tone, so that it loops without a seam.
sox -n -r 16000 -c 1 -b 16 "$out/music.wav" synth 8 sine 196 sine 246.875 sine 293.75 sine 392.5 \
  remix 1-4 tremolo 0.5 40 lowpass 1000 gain -22
