#!/usr/bin/env bash
# How well and how fast the stand-in engine recognises festival's voice:
# ten short sentences and a two-minute passage, each sent as a whole take to
# the worker (its JSON-lines protocol, no sandbox, no application), after the
# model has loaded. Reported:
#   sentences_word_accuracy  over the ten sentences (1 - (substitutions +
#                            deletions + insertions) / spoken words)
#   sentence_reply_s         mean and worst request-to-reply seconds of a sentence
#   passage_word_accuracy    the same for the passage
#   passage_reply_s          request-to-reply seconds for the passage
#   cores                    the cores the worker may run on
# Usage: bench_engine_accuracy [--worker=PATH] [--rounds=N] [--benchmark_min_time=T]
# (--worker measures another worker.py, e.g. an older one; the passage is
# decoded N times, default 2, and the best time kept).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${TAVRIN_BUILD_DIR:-$(cd "$here/.." && pwd)}"
worker="$build/engine/worker.py"
rounds=2
for arg in "$@"; do
  case "$arg" in
    --worker=*) worker="${arg#--worker=}" ;;
    --rounds=*) rounds="${arg#--rounds=}" ;;
    --benchmark_min_time=*) rounds=1 ;;
  esac
done
if ! command -v text2wave >/dev/null; then
  echo "engine_accuracy: text2wave is missing; not measured"
  exit 0
fi
if [ ! -f "$worker" ]; then
  echo "engine_accuracy: the stand-in engine is not built; not measured"
  exit 0
fi

work="$(mktemp -d)"
trap '[ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT

cat >"$work/sentences.txt" <<'TEXT'
hello world this is a test of the stop
please send the report to my office before noon
the weather will be cold and windy tomorrow morning
we need more milk bread and eggs from the store
turn left at the next corner and park near the bank
my brother plays the piano every evening after dinner
the meeting has been moved to thursday afternoon
can you call me back when you have a moment
the train was late because of snow on the tracks
remember to lock the door when you leave the house
TEXT
cat >"$work/passage.txt" <<'TEXT'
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
Now let me tell you about the town where I grew up, a small place beside a wide river.
There was one school, one church and a market every saturday in the square.
My mother worked at the bakery, and the whole street smelled of fresh bread before dawn.
In winter the river froze, and we skated on it until our feet were numb.
Our teacher was a patient woman who read us stories about ships and distant islands.
On long summer days we rode our bicycles to the lake and swam until the sun went down.
The old bridge was painted red, and every child carved a name into its wooden rail.
Most of my friends have moved to the city now, but a few still live near the river.
When I visit, we walk along the water and talk about the years that have passed.
It is a quiet place, and I am glad that I grew up there.
TEXT
n=0
while IFS= read -r line; do
  echo "$line" >"$work/s$n.txt"
  text2wave -eval '(voice_cmu_us_slt_arctic_hts)' -o "$work/s$n.wav" "$work/s$n.txt"
  n=$((n + 1))
done <"$work/sentences.txt"
text2wave -eval '(voice_cmu_us_slt_arctic_hts)' -o "$work/passage.wav" "$work/passage.txt"

/usr/bin/python3 - "$work" "$worker" "$n" "$rounds" <<'PY'
import json, os, re, subprocess, sys, time
work, worker, count, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])

def words(text):
    return re.sub(r"[^a-z' ]", " ", text.lower()).split()

def errors(said, heard):
    """Word-level edit distance: substitutions + deletions + insertions."""
    row = list(range(len(heard) + 1))
    for i, word in enumerate(said, 1):
        previous, row[0] = row[0], i
        for j, other in enumerate(heard, 1):
            previous, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, previous + (word != other))
    return row[-1]

process = subprocess.Popen(["/usr/bin/python3", "-u", worker, work, "default"], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, text=True, env={"PATH": "/usr/bin:/bin"})
ready = json.loads(process.stdout.readline())
print(f"model_warmup_s           {ready.get('warmup_seconds', 0):.3f}")

def take(rid, path):
    started = time.monotonic()
    process.stdin.write(json.dumps({"id": rid, "path": path, "language": "en"}) + "\n")
    process.stdin.flush()
    answer = json.loads(process.stdout.readline())
    return answer.get("raw_text", ""), time.monotonic() - started

def score(pairs):
    spoken = sum(len(words(said)) for said, _ in pairs)
    wrong = sum(errors(words(said), words(heard)) for said, heard in pairs)
    return 1 - wrong / spoken, wrong, spoken

said = [open(f"{work}/s{i}.txt").read() for i in range(count)]
heard, times = [], []
for i in range(count):
    text, seconds = take(f"S{i}", f"{work}/s{i}.wav")
    heard.append(text)
    times.append(seconds)
accuracy, wrong, spoken = score(list(zip(said, heard)))
print(f"sentences_word_accuracy  {accuracy:.4f} ({wrong} errors in {spoken} words)")
print(f"sentence_reply_s         mean {sum(times) / count:.3f} worst {max(times):.3f}")
passage = open(f"{work}/passage.txt").read()
best = None
for r in range(rounds):
    text, seconds = take(f"P{r}", f"{work}/passage.wav")
    best = seconds if best is None else min(best, seconds)
accuracy, wrong, spoken = score([(passage, text)])
import soundfile
print(f"passage_word_accuracy    {accuracy:.4f} ({wrong} errors in {spoken} words)")
print(f"passage_reply_s          {best:.3f} for {soundfile.info(work + '/passage.wav').duration:.1f} s of audio")
print(f"cores                    {len(os.sched_getaffinity(0))}")
process.stdin.close()
process.wait(timeout=30)
PY
