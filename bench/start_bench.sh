#!/usr/bin/env bash
# Start to login window: the real program on an empty session (no saved
# sign-in) under its own virtual display, timed from the start of the process
# to the moment the login window is viewable (polled every 10 ms with
# xdotool). One start warms the caches (and makes the data root), then RUNS
# starts are timed; prints each and the median in milliseconds.
#
#   bench/start_bench.sh [BUILD] [RUNS]     BUILD defaults to build/release
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$root/build/release}" && pwd)"
runs="${2:-5}"
source "$root/bench/program_session.sh"

# One start; prints milliseconds to a viewable login window, or "none".
timed_start() {
  local started shown=""
  started=$(now_ns)
  start_program
  for _ in $(seq 3000); do
    if [[ -n $(login_window) ]]; then shown=$(now_ns); break; fi
    sleep 0.01
  done
  stop_program
  if [[ -n $shown ]]; then echo $(((shown - started) / 1000000)); else echo none; fi
}

echo "warm-up: $(timed_start) ms"
figures=()
for ((i = 1; i <= runs; i++)); do
  figure=$(timed_start)
  echo "start $i: $figure ms"
  [[ $figure != none ]] && figures+=("$figure")
done
((${#figures[@]})) || { echo "the login window never showed" >&2; exit 1; }
echo "median of ${#figures[@]}: $(printf '%s\n' "${figures[@]}" | median) ms"
