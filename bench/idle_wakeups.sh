#!/usr/bin/env bash
# What the application costs while it waits on a desktop: tavrin runs on a
# private Xvfb with a tray (tint2), a session bus and the private sound server, and
# once it says "Ready" its CPU time and its threads' wake-ups (context
# switches) are read from /proc over a quiet window. The heartbeat beats every
# 2 s, so about one wake-up per second is the floor.
# Usage: bench_idle_wakeups [--seconds N] [--benchmark_min_time=T]
# (a benchmark_min_time, as the test script passes, measures 3 s instead of 20).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${TAVRIN_BUILD_DIR:-$(cd "$here/.." && pwd)}"
seconds=20
for arg in "$@"; do
  case "$arg" in
    --benchmark_min_time=*) seconds=3 ;;
    --seconds=*) seconds="${arg#--seconds=}" ;;
  esac
done
for tool in Xvfb dbus-run-session; do
  if ! command -v "$tool" >/dev/null; then
    echo "idle_wakeups: $tool is missing; not measured"
    exit 0
  fi
done

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -- "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a display no other server holds and writes its number when it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
  echo "idle_wakeups: Xvfb did not start"
  cat "$work/xvfb.log"
  exit 1
fi
display=":$(head -n1 "$work/display")"

mkdir -p "$work/home"
# The tests' private sound server, in its own process group so that every
# process of it stops at the end.
setsid "$here/sound-server" "$work/pulse" >"$work/pulse.log" 2>&1 &
pids+=(-$!)
for _ in $(seq 50); do [ -S "$work/pulse/native" ] && break; sleep 0.1; done

cat >"$work/config.json" <<JSON
{"project_root": "$build/engine", "sandbox": "$build/tavrin-sandbox"}
JSON
cat >"$work/session.sh" <<SH
#!/usr/bin/env bash
tint2 >/dev/null 2>&1 &
sleep 0.5
exec "$build/tavrin"
SH
chmod +x "$work/session.sh"
HOME="$work/home" DISPLAY="$display" PULSE_SERVER="unix:$work/pulse/native" \
  VEMO_DICTATION_CONFIG="$work/config.json" TAVRIN_STATUS_FILE="$work/status.txt" \
  dbus-run-session --config-file="$here/private-bus.conf" -- "$work/session.sh" >"$work/tavrin.log" 2>&1 &
pids+=($!)

app=""
for _ in $(seq 200); do
  app="$(pgrep -n -x tavrin-app -P "$(pgrep -d, -f "$work/session.sh" || echo 0)" 2>/dev/null || true)"
  [ -z "$app" ] && app="$(pgrep -n -f "^$build/tavrin\$" || true)"
  [ -n "$app" ] && [ -f "$work/status.txt" ] && break
  sleep 0.1
done
if [ -z "$app" ] || [ ! -f "$work/status.txt" ]; then
  echo "idle_wakeups: tavrin did not reach its first status"
  cat "$work/tavrin.log"
  exit 1
fi
sleep 3  # the start's own work settles

ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
switches() {
  cat /proc/"$app"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n}'
}
hz=$(getconf CLK_TCK)
t0=$(ticks); s0=$(switches); start=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks); s1=$(switches); end=$(date +%s.%N)
awk -v t="$((t1 - t0))" -v s="$((s1 - s0))" -v hz="$hz" -v a="$start" -v b="$end" 'BEGIN {
  wall = b - a
  printf "idle_cpu_percent      %.3f %% of a core over %.1f s\n", 100 * t / hz / wall, wall
  printf "idle_wakeups_per_s    %.2f (all threads)\n", s / wall
}'
