#!/usr/bin/env bash
# A process and everything it started, a line a minute (or every STEP
# seconds): each one's share of a core over the step and its PSS, split into
# what it made itself (anonymous) and mapped files, in MB. For telling
# whether a program's idle work grows with time and where: beside
# window_idle_bench --trend, or on webkit_floor_bench, which prints only at
# its end.
#
#   bench/process_trend.sh PID [STEPS] [STEP]     defaults: 30 steps of 60 s
set -euo pipefail
root=$1 steps=${2:-30} step=${3:-60}
hz=$(getconf CLK_TCK)

family() {
  local queue=("$1") pid
  while ((${#queue[@]})); do
    pid=${queue[0]} queue=("${queue[@]:1}")
    [[ -d /proc/$pid ]] || continue
    echo "$pid"
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do queue+=("$child"); done
  done
}
ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' /proc/"$1"/stat 2>/dev/null || echo 0; }

declare -A was
for pid in $(family "$root"); do was[$pid]=$(ticks "$pid"); done
for ((n = 1; n <= steps; n++)); do
  sleep "$step"
  [[ -d /proc/$root ]] || break
  line="$(date -u +%H:%M:%S) +$((n * step))s load $(cut -d' ' -f1 /proc/loadavg)"
  for pid in $(family "$root"); do
    now=$(ticks "$pid")
    cpu=$(awk -v a="${was[$pid]:-0}" -v b="$now" -v hz="$hz" -v s="$step" 'BEGIN { printf "%.1f", 100 * (b - a) / hz / s }')
    was[$pid]=$now
    mem=$(awk '/^Pss:/ { p = $2 } /^Pss_Anon:/ { a = $2 } /^Pss_File:/ { f = $2 } /^Pss_Shmem:/ { s = $2 }
               END { printf "%.0f(a%.0f f%.0f s%.0f)", p / 1024, a / 1024, f / 1024, s / 1024 }' /proc/"$pid"/smaps_rollup 2>/dev/null || true)
    line+=" | $(cut -c1-15 /proc/"$pid"/comm 2>/dev/null) $cpu% $mem"
  done
  echo "$line"
done
