#!/usr/bin/env bash
# How long a long dictation's text takes after the stop tap, on a development
# app config that takes the packaged layout's long-dictation road (no setup to
# go through on the stand-in desktop):
# tavrin runs on the stand-in desktop, its microphone hears N seconds of
# speech (festival's voice), Right Super is tapped before and after, and the
# sandboxed stand-in engine transcribes pieces while the speech goes on.
# Reported from the log:
#   stop_to_text_s     the stop tap's log line to the paste's
#   stop_to_paste_s    the log's own figure (from the stop's hand-off)
#   waited_live_s      how long the final piece waited for the live piece in flight at the stop
#   final_pipeline_s   the engine's time for the final piece, final_audio_s its new audio
#   live_pieces        pieces transcribed while speaking, with the engine's real-time
#                      factor over them (decode seconds per second of audio)
#   word_accuracy      the typed text against the words spoken in those N seconds
#                      (1 - (substitutions + deletions + insertions) / spoken words;
#                      the spoken words are the text's share of the seconds, so a word
#                      cut at the end may count once)
# Usage: bench_long_dictation [--seconds=N] [--engine=script] [--benchmark_min_time=T]
# (a benchmark_min_time, as the test script passes, speaks 30 s instead of 60;
# --engine=script answers every piece at once from a script, which leaves what
# the application and the piece plan cost without the recogniser's time).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${TAVRIN_BUILD_DIR:-$(cd "$here/.." && pwd)}"
seconds=60
engine=real
for arg in "$@"; do
  case "$arg" in
    --engine=script) engine=script ;;
    --benchmark_min_time=*) seconds=30 ;;
    --seconds=*) seconds="${arg#--seconds=}" ;;
  esac
done
for tool in text2wave python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "long_dictation: $tool is missing; not measured"
    exit 0
  fi
done
if [ ! -x "$build/tavrin" ] || [ ! -x "$build/tavrin-sandbox" ] || [ ! -d "$build/engine" ]; then
  echo "long_dictation: tavrin, tavrin-sandbox or the stand-in engine is not built; not measured"
  exit 0
fi

work="$(mktemp -d)"
trap '[ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT

cat >"$work/speech.txt" <<'TEXT'
Good morning everyone. Today I want to talk about the garden behind the old house on the hill.
Every spring we plant tomatoes, beans and a few rows of carrots near the fence.
The soil is dark and rich, and the rain comes often enough that we rarely need to water.
Last year the tomatoes grew taller than my father, and we gave baskets of them to the neighbours.
This year we will try potatoes as well, because my sister says they are easy to grow.
We also want to build a small shed for the tools, with a green door and a window facing the morning sun.
In the evening we sit on the bench and listen to the birds in the trees.
Sometimes a fox walks along the wall, looking for something to eat.
The children like to count the stars when the sky is clear and the air is cold.
When summer ends we pick the last apples and store them in the cellar for the winter.
That is all I wanted to say about the garden. Thank you for listening, and have a good day.
We hope the weather stays kind to us next year as well.
TEXT
text2wave -eval '(voice_cmu_us_slt_arctic_hts)' -o "$work/spoken.wav" "$work/speech.txt"

# The first N seconds of the speech (repeated when N is longer), and the desktop session.
python3 - "$work" "$seconds" <<'PY'
import json, sys, wave
work, seconds = sys.argv[1], float(sys.argv[2])
with wave.open(work + "/spoken.wav") as source:
    params, frames = source.getparams(), source.readframes(source.getnframes())
want = int(seconds * params.framerate) * params.sampwidth * params.nchannels
audio = (frames * (want // len(frames) + 1))[:want]
with wave.open(work + "/speech.wav", "wb") as out:
    out.setparams(params)
    out.writeframes(audio)
json.dump({"microphone": "granted", "accessibilityTrusted": True,
           "frontApplication": {"pid": 4242, "bundleIdentifier": "com.example.notes", "name": "Notes"},
           "microphoneAudio": "speech.wav", "pasteboard": "kept before",
           "keyEvents": [{"at": 1.0, "tap": "rightCommand"}, {"at": 1.0 + seconds + 0.3, "tap": "rightCommand"}],
           "finish": {"settle": 0.3, "timeout": seconds + 120}}, open(work + "/desktop.json", "w"))
PY
# The stand-in engine with long dictation on; with --engine=script, a scripted recogniser.
if [ "$engine" = script ]; then
  echo "words of a piece" >"$work/script.txt"
  echo "{\"recognizer\": \"script\", \"script\": \"$work/script.txt\"}" >"$work/engine.json"
  engine_config=", \"engine_config\": \"$work/engine.json\""
else
  engine_config=""
fi
cat >"$work/config.json" <<JSON
{"project_root": "$build/engine", "sandbox": "$build/tavrin-sandbox",
 "supports_mode": "true", "supports_legacy_profiles": "false"$engine_config}
JSON
mkdir -p "$work/home"
if ! env -i HOME="$work/home" PATH=/usr/bin:/bin TMPDIR="$work" TAVRIN_DESKTOP="$work/desktop.json" \
  VEMO_DICTATION_CONFIG="$work/config.json" timeout $((${seconds%.*} + 200)) "$build/tavrin" \
  >"$work/out.txt" 2>"$work/err.txt"; then
  echo "long_dictation: tavrin failed"
  tail -5 "$work/err.txt"
  exit 1
fi

python3 - "$work/home/.local/state/tavrin/vemovantle.log" "$seconds" "$work" <<'PY'
import datetime, json, re, sys, wave
lines = open(sys.argv[1]).read().splitlines()

def field(line, key):
    m = re.search(r"\b" + key + r"=([0-9.]+)", line)
    return float(m.group(1)) if m else None

def when(line):
    return datetime.datetime.strptime(line[:23], "%Y-%m-%dT%H:%M:%S.%f").timestamp()

def event(line):
    return line[29:].split()[:2] if len(line) > 29 else []

tap = next((when(l) for l in lines if event(l) == ["shortcut", "press"] and "recording=true" in l), None)
start = next((l for l in lines if event(l) == ["recording", "start"]), "")
submit = next((l for l in lines if event(l) == ["request", "submit"]), None)
result = next((l for l in lines if event(l) == ["request", "result"]), None)
paste = next((l for l in lines if event(l) == ["paste", "outcome"] and "result=sent" in l), None)
pieces = [l for l in lines if event(l) == ["segment", "result"]]
if tap is None or submit is None or result is None or paste is None:
    print("long_dictation: the dictation was not typed")
    sys.exit(1)
if "long=true" not in submit:
    print("long_dictation: the take did not take the long-dictation road")
own = sum(field(l, "own_s") for l in pieces)
decode = sum(field(l, "decode_s") for l in pieces)
print(f"speech_s            {float(sys.argv[2]):.1f} (limit_s={field(start, 'limit_s'):.0f})")
print(f"stop_to_text_s      {when(paste) - tap:.3f}")
print(f"stop_to_paste_s     {field(paste, 'stop_to_paste_s'):.3f}")
print(f"waited_live_s       {field(submit, 'wait_s') or 0:.3f}")
print(f"final_pipeline_s    {field(result, 'pipeline_s'):.3f} for final_audio_s {field(submit, 'final_audio_s') or 0:.3f}")
rtf = f" real-time factor {decode / own:.3f}" if own else ""
print(f"live_pieces         {len(pieces)} ({own:.1f} s of audio in {decode:.1f} s){rtf}")

def words(text):
    return re.sub(r"[^a-z' ]", " ", text.lower().replace("neighbours", "neighbors")).split()

def errors(said, heard):
    row = list(range(len(heard) + 1))
    for i, word in enumerate(said, 1):
        previous, row[0] = row[0], i
        for j, other in enumerate(heard, 1):
            previous, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, previous + (word != other))
    return row[-1]

work = sys.argv[3]
with wave.open(work + "/spoken.wav") as spoken:
    text_seconds = spoken.getnframes() / spoken.getframerate()
text = words(open(work + "/speech.txt").read())
share = float(sys.argv[2]) / text_seconds
said = (text * (int(share) + 1))[:round(len(text) * share)]
lines = open(work + "/out.txt").read().splitlines()
heard = words(json.loads(lines[-1]).get("received", "")) if lines else []
print(f"word_accuracy       {1 - errors(said, heard) / len(said):.4f} ({len(said)} words spoken)")
PY
