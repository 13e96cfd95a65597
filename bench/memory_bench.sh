#!/usr/bin/env bash
# Memory of the real program at its login window (the visible login window and
# the hidden pet window, whose page is loaded): RSS and PSS from
# /proc/<pid>/smaps_rollup of the program and of every process it started
# (WebKitWebProcess, WebKitNetworkProcess), read SETTLE seconds after the
# login window became viewable. Prints one line per process and the sums in
# MB (10^6 bytes).
#
#   bench/memory_bench.sh [BUILD] [SETTLE]    BUILD defaults to build/release
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$root/build/release}" && pwd)"
settle="${2:-5}"
source "$root/bench/program_session.sh"

# The program and its descendants.
family() {
  local queue=("$1") pid child
  while ((${#queue[@]})); do
    pid=${queue[0]}
    queue=("${queue[@]:1}")
    echo "$pid"
    for child in $(ps -o pid= --ppid "$pid"); do queue+=("$child"); done
  done
}

start_program
for _ in $(seq 3000); do
  [[ -n $(login_window) ]] && break
  sleep 0.01
done
[[ -n $(login_window) ]] || { echo "the login window never showed" >&2; exit 1; }
sleep "$settle"

printf '%-22s %8s %10s %10s\n' process pid "RSS MB" "PSS MB"
rss_total=0
pss_total=0
for pid in $(family "$program_pid"); do
  [[ -r /proc/$pid/smaps_rollup ]] || continue
  name=$(cat "/proc/$pid/comm")
  rss=$(awk '/^Rss:/ { print $2 }' "/proc/$pid/smaps_rollup")
  pss=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup")
  awk -v n="$name" -v p="$pid" -v r="$rss" -v s="$pss" 'BEGIN { printf "%-22s %8s %10.1f %10.1f\n", n, p, r * 1.024 / 1000, s * 1.024 / 1000 }'
  rss_total=$((rss_total + rss))
  pss_total=$((pss_total + pss))
done
awk -v r="$rss_total" -v s="$pss_total" 'BEGIN { printf "%-22s %8s %10.1f %10.1f\n", "total", "", r * 1.024 / 1000, s * 1.024 / 1000 }'
stop_program
