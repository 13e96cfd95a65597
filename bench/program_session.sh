# Shared by start_bench.sh and memory_bench.sh (sourced, not run): a virtual
# display, a session bus with an unlocked keyring, the development account
# service and a program folder of the real `tulv` that talks to it, all under
# one temporary folder that is removed at the end.
#
#   BUILD    a build folder holding `tulv` and `tests/dev_service`
#   root     the source tree

work="$(mktemp -d /tmp/tulv-bench.XXXXXX)"
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for tool in Xvfb xdotool dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
for program in "$BUILD/tulv" "$BUILD/tests/dev_service"; do
  [[ -x $program ]] || { echo "$program is not built" >&2; exit 1; }
done

# The display: its own server, so nothing else maps windows on it.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
number=""
for _ in $(seq 100); do
  number="$(head -n1 "$work/display")"
  [[ -n $number ]] && break
  sleep 0.1
done
[[ -n $number ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number" GDK_BACKEND=x11

# The session bus and the keyring the credential store asks.
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
if command -v gnome-keyring-daemon >/dev/null; then
  printf %s tulv-bench | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  pids+=($!)
fi

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME" "$work/program/config" "$work/service"
# The service serves the catalogue from the source tree, as under scripts/run.
TULV_SOURCE_DIR="$root" "$BUILD/tests/dev_service" --data "$work/service" >"$work/service.out" 2>&1 &
pids+=($!)
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/^port \([0-9]*\)$/\1/p' "$work/service.out")"
  [[ -n $port ]] && break
  sleep 0.1
done
[[ -n $port ]] || { echo "the development service did not start" >&2; exit 1; }
ln "$BUILD/tulv" "$work/program/tulv" 2>/dev/null || cp "$BUILD/tulv" "$work/program/tulv"
printf '{"routes":[{"id":"local","url":"http://127.0.0.1:%s","locales":[]}]}' "$port" \
  >"$work/program/config/service.json"

# Nanoseconds of the monotonic clock.
now_ns() { date +%s%N; }

# The id of the visible login window ("Tulv", the only visible window before
# sign-in), or nothing.
login_window() { xdotool search --onlyvisible --name '^Tulv$' 2>/dev/null | head -n1; }

# Starts the program and sets `program_pid`.
start_program() {
  "$work/program/tulv" >>"$work/program.out" 2>&1 &
  program_pid=$!
}

# Stops it in order (SIGTERM), killing it after 20 s.
stop_program() {
  kill -TERM "$program_pid" 2>/dev/null || return 0
  for _ in $(seq 200); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
