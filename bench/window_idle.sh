#!/usr/bin/env bash
# Each window's idle cost in the release program, step by step beside its
# floor (bench/window_idle_bench.cpp): builds the optimised program, the
# development service and the benchmark in BUILD (build/release unless
# told; the build type is Release, in batches), then runs the walk on a
# desktop of its own under a session bus of its own. Arguments after the
# build folder go to the benchmark (--idle S, --settle S, --long S, --trend S, --steps A,B).
#
#   bench/window_idle.sh [BUILD] [--idle 20] [--settle 22] [--long 1800] [--trend 1800] [--steps login,first]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
if [[ $# -gt 0 && $1 != --* ]]; then
  build="$1"
  shift
fi
for tool in Xvfb xcompmgr xdotool dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
[[ -f $build/CMakeCache.txt ]] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTULV_UNITY=ON -DTULV_DEV_POLICY=ON >/dev/null
# The machine is shared: a few jobs at a time.
cmake --build "$build" --target tulv dev_service webkit_floor_bench window_idle_bench -- -j"${TULV_BENCH_JOBS:-3}"

# Software GL (llvmpipe), as on a machine without a GPU, for the floor too.
export LIBGL_ALWAYS_SOFTWARE=1 GDK_BACKEND=x11
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) before the run"
dbus-run-session -- "$build/bench/window_idle_bench" "$@"
echo "load $(cut -d' ' -f1-3 /proc/loadavg) after the run"
