#!/usr/bin/env bash
# What a person waits for after the stop tap, less what the engine takes:
# tavrin runs on the stand-in desktop (a scripted session: Right Super taps,
# a microphone that hears a 3-second sentence spoken by festival's voice, a
# front application that takes the paste) with the sandboxed stand-in engine.
# A first take loads the model; for every later take the log gives
#   app_share_ms   the log's stop_to_paste_s less the engine's pipeline_s
#   beyond_gap_ms  the same less the 50 ms the delivery waits before its keystroke
#   finalize_ms    the capture's finalisation, logged before stop_to_paste_s starts
#   tap_to_paste_ms  the stop tap's log line to the paste's, less pipeline_s
#                  (log times are whole milliseconds)
#   stop_to_text_ms  the stop tap's log line to the paste's, the engine included
#                  (median over the takes: the machine may be shared)
# Usage: bench_stop_to_paste [--takes=N] [--benchmark_min_time=T]
# (a benchmark_min_time, as the test script passes, measures two takes).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${TAVRIN_BUILD_DIR:-$(cd "$here/.." && pwd)}"
takes=5
for arg in "$@"; do
  case "$arg" in
    --benchmark_min_time=*) takes=2 ;;
    --takes=*) takes="${arg#--takes=}" ;;
  esac
done
for tool in text2wave python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "stop_to_paste: $tool is missing; not measured"
    exit 0
  fi
done
if [ ! -x "$build/tavrin" ] || [ ! -x "$build/tavrin-sandbox" ] || [ ! -d "$build/engine" ]; then
  echo "stop_to_paste: tavrin, tavrin-sandbox or the stand-in engine is not built; not measured"
  exit 0
fi

work="$(mktemp -d)"
trap '[ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT

echo "hello world this is a test of the stop" >"$work/sentence.txt"
text2wave -eval '(voice_cmu_us_slt_arctic_hts)' -o "$work/sentence.wav" "$work/sentence.txt"

# Takes of 3.2 s, one every 6 s; the first one loads the model.
python3 - "$work/desktop.json" "$takes" <<'PY'
import json, sys
events, at = [], 1.0
for _ in range(int(sys.argv[2]) + 1):
    events += [{"at": at, "tap": "rightCommand"}, {"at": at + 3.2, "tap": "rightCommand"}]
    at += 6.0
json.dump({"microphone": "granted", "accessibilityTrusted": True,
           "frontApplication": {"pid": 4242, "bundleIdentifier": "com.example.notes", "name": "Notes"},
           "microphoneAudio": "sentence.wav", "microphoneLoop": True, "pasteboard": "kept before",
           "keyEvents": events, "finish": {"settle": 0.3, "timeout": 120}}, open(sys.argv[1], "w"))
PY
cat >"$work/config.json" <<JSON
{"project_root": "$build/engine", "sandbox": "$build/tavrin-sandbox"}
JSON
mkdir -p "$work/home"
if ! env -i HOME="$work/home" PATH=/usr/bin:/bin TMPDIR="$work" TAVRIN_DESKTOP="$work/desktop.json" \
  VEMO_DICTATION_CONFIG="$work/config.json" timeout 300 "$build/tavrin" >"$work/out.txt" 2>"$work/err.txt"; then
  echo "stop_to_paste: tavrin failed"
  tail -5 "$work/err.txt"
  exit 1
fi

python3 - "$work/home/.local/state/tavrin/vemovantle.log" "$takes" <<'PY'
import datetime, re, sys
lines = open(sys.argv[1]).read().splitlines()
takes = int(sys.argv[2])

def field(line, key):
    m = re.search(r"\b" + key + r"=([0-9.]+)", line)
    return float(m.group(1)) if m else None

def take_id(line):
    m = re.search(r"\bid=([0-9a-f]{8})\b", line)
    return m.group(1) if m else None

def when(line):
    return datetime.datetime.strptime(line[:23], "%Y-%m-%dT%H:%M:%S.%f").timestamp()

rows = {}
for line in lines:
    kind = line[29:].split()[:2] if len(line) > 29 else []
    tid = take_id(line)
    if not tid or len(kind) < 2:
        continue
    row = rows.setdefault(tid, {})
    if kind == ["shortcut", "press"] and "recording=true" in line:
        row["tap"] = when(line)
    elif kind == ["recording", "stop"]:
        row["finalize"] = field(line, "finalize_s")
    elif kind == ["request", "result"]:
        row["pipeline"] = field(line, "pipeline_s")
    elif kind == ["paste", "outcome"] and "result=sent" in line:
        row["paste"] = when(line)
        row["stop_to_paste"] = field(line, "stop_to_paste_s")
done = [r for r in rows.values() if {"tap", "finalize", "pipeline", "paste", "stop_to_paste"} <= r.keys()]
done = done[1:][-takes:]  # the first take waited for the model
if not done:
    print("stop_to_paste: no take was pasted")
    sys.exit(1)
gap = 0.05
for i, r in enumerate(done, 1):
    share = r["stop_to_paste"] - r["pipeline"]
    print(f"take {i}: app_share_ms {1000 * share:6.1f}  beyond_gap_ms {1000 * (share - gap):6.1f}  "
          f"finalize_ms {1000 * r['finalize']:6.1f}  "
          f"tap_to_paste_ms {1000 * (r['paste'] - r['tap'] - r['pipeline']):6.1f}  pipeline_ms {1000 * r['pipeline']:7.1f}")
n = len(done)
mean = lambda f: 1000 * sum(f(r) for r in done) / n
print(f"stop_to_paste_app_share_ms   {mean(lambda r: r['stop_to_paste'] - r['pipeline']):.1f} (mean of {n} takes)")
print(f"beyond_delivery_gap_ms       {mean(lambda r: r['stop_to_paste'] - r['pipeline'] - gap):.1f}")
print(f"capture_finalize_ms          {mean(lambda r: r['finalize']):.1f}")
print(f"tap_to_paste_less_engine_ms  {mean(lambda r: r['paste'] - r['tap'] - r['pipeline']):.1f}")
stops = sorted(r["paste"] - r["tap"] for r in done)
print(f"stop_to_text_ms              median {1000 * stops[n // 2]:.1f} best {1000 * stops[0]:.1f} (engine included)")
PY
