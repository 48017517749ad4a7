#!/usr/bin/env bash
# What a person waits for after the stop tap, on a desktop: tavrin on a private
# Xvfb with a PulseAudio pipe microphone fed a spoken sentence (festival's
# voice), a focused X client that takes the paste, and the stand-in engine.
# Right Super is tapped through XTest; after a first take that loads the
# model, each take's log gives the capture's finalisation (finalize_s), the
# stop-to-paste time and the engine's pipeline_s; the application's own share
# is stop_to_paste_s less pipeline_s.
# Usage: bench_stop_to_paste [--takes=N] [--benchmark_min_time=T]
# (a benchmark_min_time, as the test script passes, measures one take).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${TAVRIN_BUILD_DIR:-$(cd "$here/.." && pwd)}"
takes=3
for arg in "$@"; do
  case "$arg" in
    --benchmark_min_time=*) takes=1 ;;
    --takes=*) takes="${arg#--takes=}" ;;
  esac
done
for tool in Xvfb pulseaudio xdotool text2wave python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "stop_to_paste: $tool is missing; not measured"
    exit 0
  fi
done
target="$build/tests/platform_x11/x_paste_target"
if [ ! -x "$target" ]; then
  echo "stop_to_paste: $target is not built; not measured"
  exit 0
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

display=":$((700 + $$ % 200))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

mkdir -p "$work/pulse/runtime" "$work/user"
mkfifo "$work/pulse/mic.fifo"
cat >"$work/pulse/server.pa" <<PA
load-module module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1
load-module module-pipe-source source_name=mic file=$work/pulse/mic.fifo format=s16le rate=16000 channels=1
set-default-source mic
PA
HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse/runtime" PULSE_RUNTIME_PATH="$work/pulse/runtime" \
  DISPLAY= DBUS_SESSION_BUS_ADDRESS= pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
  --use-pid-file=no --log-target=stderr -F "$work/pulse/server.pa" >"$work/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$work/pulse/native" ] && break; sleep 0.1; done

sentence="hello from tavrin this is a test"
echo "$sentence" >"$work/script.txt"
echo "$sentence" >"$work/spoken.txt"
text2wave -eval '(voice_cmu_us_slt_arctic_hts)' -otype raw -F 16000 -o "$work/spoken.raw" "$work/spoken.txt"
# The microphone hears the sentence again and again, in real time.
python3 - "$work/pulse/mic.fifo" "$work/spoken.raw" <<'PY' &
import sys, time
speech = open(sys.argv[2], 'rb').read()
silence = bytes(16000)
loop = speech + silence
with open(sys.argv[1], 'wb', buffering=0) as fifo:
    at, step, start = 0, 3200, time.monotonic()
    n = 0
    while True:
        chunk = loop[at:at + step]
        if len(chunk) < step:
            chunk += loop[:step - len(chunk)]
        fifo.write(chunk)
        at = (at + step) % len(loop)
        n += 1
        time.sleep(max(0.0, start + n * 0.1 - time.monotonic()))
PY
pids+=($!)

cat >"$work/engine.json" <<JSON
{"recognizer": "script", "script": "$work/script.txt"}
JSON
cat >"$work/config.json" <<JSON
{"project_root": "$build/engine", "engine_config": "$work/engine.json", "sandbox": "$build/tavrin-sandbox"}
JSON
DISPLAY="$display" "$target" "$work/received.txt" "kept before" >"$work/target.err" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q ready "$work/received.txt" 2>/dev/null && break; sleep 0.1; done

HOME="$work/user" PATH=/usr/bin:/bin TMPDIR="$work" DISPLAY="$display" PULSE_SERVER="unix:$work/pulse/native" \
  VEMO_DICTATION_CONFIG="$work/config.json" TAVRIN_STATUS_FILE="$work/status.txt" \
  "$build/tavrin" >"$work/tavrin.err" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -f "$work/status.txt" ] && break; sleep 0.1; done
sleep 1
log="$work/user/Library/Logs/VemoVantle/vemovantle.log"

tap() {
  DISPLAY="$display" xdotool keydown Super_R
  sleep 0.1
  DISPLAY="$display" xdotool keyup Super_R
}
pastes() {
  local n
  n=$(grep -c "paste     outcome" "$log" 2>/dev/null) || n=0
  echo "${n:-0}"
}
take() {
  local before
  before=$(pastes)
  tap
  sleep 3
  tap
  for _ in $(seq 300); do [ "$(pastes)" -gt "$before" ] && return 0; sleep 0.1; done
  echo "stop_to_paste: no paste after the stop"
  tail -5 "$work/tavrin.err"
  tail -15 "$log" 2>/dev/null | cut -c1-240
  exit 1
}

take  # loads the model
for _ in $(seq "$takes"); do take; sleep 2.5; done  # the log writes every 2 s
sleep 2.5

python3 - "$log" "$takes" <<'PY'
import re, sys
lines = open(sys.argv[1]).read().splitlines()
takes = int(sys.argv[2])
def field(line, key):
    m = re.search(r'\b' + key + r'=([0-9.]+)', line)
    return float(m.group(1)) if m else None
stops = [field(l, 'finalize_s') for l in lines if 'recording stop' in l]
pipes = [field(l, 'pipeline_s') for l in lines if 'request   result' in l]
pastes = [field(l, 'stop_to_paste_s') for l in lines if 'paste     outcome' in l]
rows = list(zip(stops, pipes, pastes))[-takes:]
for i, (f, p, s) in enumerate(rows, 1):
    print(f"take {i}: finalize_ms {1000*f:7.1f}  stop_to_paste_ms {1000*s:7.1f}  pipeline_ms {1000*p:7.1f}  "
          f"app_share_ms {1000*(s-p):6.1f}")
if rows:
    n = len(rows)
    print(f"mean:   finalize_ms {1000*sum(r[0] for r in rows)/n:7.1f}  "
          f"app_share_ms {1000*sum(r[2]-r[1] for r in rows)/n:6.1f}")
PY
