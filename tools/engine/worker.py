#!/usr/bin/python3
"""Stand-in speech engine worker.

Speaks the application's JSON-lines protocol on standard input and output:
one "ready" line, then one reply per request line. Recognises English with
pocketsphinx, or, when the engine config selects "script", answers each take
with the next text of a script file (speech is still decided from the audio's
energy). Diagnostics go to standard error; nothing is written outside the
worker folder.

Command line: worker.py FOLDER PROFILE [--punctuation] [--max-long-seconds N]
"""

import copy
import http.client
import json
import os
import queue
import re
import select
import socket
import stat
import struct
import sys
import threading
import time

import numpy as np
import soundfile

import textrules

RATE = 16000
FRAME = 480  # 30 ms energy frames
SPEECH_DBFS = -42.0
MIN_SPEECH_FRAMES = 8
PAUSE_FRAMES = 10  # 300 ms of quiet counts as a pause
MODEL_DIR = "/usr/share/pocketsphinx/model/en-us/"
MAX_DECODERS = 8  # each decoder process holds its own search; more buys little
MIN_PART_SECONDS = 2.0  # shorter parts cost more in lost context than they save
MAX_PART_SECONDS = 8.0  # the search drifts over long stretches: shorter parts are heard better
PARTS_PER_WORKER = 2  # smaller parts even out the decoders' finishing times
CONTEXT_SECONDS = 0.5  # audio before a cut a part is decoded with, its words then dropped
CEP_FRAME = 160  # the recogniser's 10 ms frames
WARM_UP_SECONDS = 2
# The recogniser's search (pocketsphinx's names), narrowed where festival
# sentences and a two-minute passage keep their word accuracy: fewer active
# HMMs per frame, fewer Gaussians scored per frame, fewer words ending per frame.
SEARCH_SETTINGS = (("-maxhmmpf", 3000), ("-topn", 2), ("-maxwpf", 10))


def log(message):
    print("worker: " + message, file=sys.stderr, flush=True)


def reply(obj):
    sys.stdout.write(json.dumps(obj, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def error_reply(rid, code, reason, partial=""):
    """An error reply: the reason the app classifies, the error object it logs,
    and any text decoded before the failure."""
    answer = {"type": "error", "id": rid, "reason": reason, "error": {"code": code, "message": reason}}
    if partial:
        answer["text"] = partial
        answer["raw_text"] = partial
    return answer


def open_regular(path):
    """Opens a regular file for reading; a FIFO or device is refused, never waited on."""
    descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    try:
        if not stat.S_ISREG(os.fstat(descriptor).st_mode):
            raise OSError("not a regular file: %s" % os.path.basename(path))
        os.set_blocking(descriptor, True)
        return os.fdopen(descriptor, "rb")
    except BaseException:
        os.close(descriptor)
        raise


# --- audio -----------------------------------------------------------------

class AudioError(Exception):
    pass


def inside(folder, path):
    real_folder = os.path.realpath(folder)
    real_path = os.path.realpath(path)
    return real_path.startswith(real_folder + os.sep)


def load_audio(path):
    """Reads any libsndfile format, mixes down and resamples to 16 kHz float32."""
    try:
        with open_regular(path) as handle:
            data, rate = soundfile.read(handle, dtype="float32", always_2d=True)
    except Exception as error:  # libsndfile's own words name the capture problem
        raise AudioError("error opening %s: %s" % (os.path.basename(path), error))
    if rate <= 0:
        raise AudioError("captured audio has no sample rate")
    mono = data.mean(axis=1) if data.shape[1] > 1 else data[:, 0]
    if rate == RATE or len(mono) == 0:
        return mono
    # Average over the source samples of each output sample (a simple low-pass), then interpolate.
    step = rate / RATE
    if step > 1:
        width = int(step)
        kernel = np.ones(width, dtype=np.float32) / width
        mono = np.convolve(mono, kernel, mode="same")
    positions = np.arange(0, len(mono), step)
    return np.interp(positions, np.arange(len(mono)), mono).astype(np.float32)


def frame_levels(samples):
    count = len(samples) // FRAME
    if count == 0:
        return np.zeros(0)
    frames = samples[: count * FRAME].reshape(count, FRAME)
    rms = np.sqrt(np.mean(frames.astype(np.float64) ** 2, axis=1))
    return 20 * np.log10(np.maximum(rms, 1e-9))


def speech_presence(samples):
    levels = frame_levels(samples)
    count = len(levels)
    positive = int(np.sum(levels > SPEECH_DBFS))
    evidence = int(np.sum(levels > SPEECH_DBFS + 6))
    tonal = 0
    if count:
        frames = samples[: count * FRAME].reshape(count, FRAME)
        crossings = np.mean(np.abs(np.diff(np.sign(frames), axis=1)) > 0, axis=1)
        tonal = int(np.sum((levels > SPEECH_DBFS) & (crossings < 0.25)))
    peak = float(np.max(levels)) if count else -180.0
    probability = float(min(1.0, max(0.0, (peak - SPEECH_DBFS + 12) / 24)))
    presence = {
        "max_probability": round(probability, 4),
        "positive_frames": positive,
        "speech_evidence_frames": evidence,
        "tonal_frames": tonal,
        "evaluated_frames": count,
    }
    return presence, positive >= MIN_SPEECH_FRAMES


def merge_presence(first, second):
    merged = {"max_probability": max(first["max_probability"], second["max_probability"])}
    for key in ("positive_frames", "speech_evidence_frames", "tonal_frames", "evaluated_frames"):
        merged[key] = first[key] + second[key]
    return merged


def no_presence():
    return speech_presence(np.zeros(0, dtype=np.float32))[0]


def find_pause(samples, start):
    """Frame index (in samples) of the middle of the last pause after start, or None."""
    levels = frame_levels(samples)
    quiet = levels <= SPEECH_DBFS
    best = None
    run = 0
    for index in range(len(levels)):
        run = run + 1 if quiet[index] else 0
        if run >= PAUSE_FRAMES:
            middle = (index - run // 2) * FRAME
            if middle > start:
                best = middle
    return best


def pcm16(samples):
    return (np.clip(samples, -1.0, 1.0) * 32767).astype("<i2").tobytes()


# --- recognisers -----------------------------------------------------------

# Every code of the application's language tables: English is recognised,
# the others are accepted and decoded with the English model.
LANGUAGES = ("", "auto", "en", "en-us", "ta", "hi", "ml", "te", "kn", "bn", "mr", "gu", "pa", "ur", "or", "as")


class SphinxRecogniser:
    """pocketsphinx with the model loaded once. With more than one core, audio
    is split at pauses and the parts are decoded at once by a pool of decoder
    processes forked from this one (so each starts with the model loaded);
    on one core, or if the pool is lost, this process decodes it whole."""

    languages = LANGUAGES

    def __init__(self, cores):
        from pocketsphinx import Decoder

        config = Decoder.default_config()
        config.set_string("-hmm", MODEL_DIR + "en-us")
        config.set_string("-lm", MODEL_DIR + "en-us.lm.bin")
        config.set_string("-dict", MODEL_DIR + "cmudict-en-us.dict")
        config.set_string("-logfn", "/dev/null")
        for key, value in SEARCH_SETTINGS:
            config.set_int(key, value)
        self.decoder = Decoder(config)
        self.pool = DecoderPool.start(self.decode, cores, self.warm_up)
        if self.pool is None:
            self.warm_up()

    def warm_up(self):
        """A decoder's first utterance costs a third more than later ones (its
        search's memory is first touched then): it is spent on noise before any take."""
        noise = np.random.default_rng(1).standard_normal(WARM_UP_SECONDS * RATE).astype(np.float32) * 0.03
        self.decode(part_message(noise, 0, len(noise)))

    def supports(self, language):
        return language in self.languages

    def take_text(self, samples):
        return self.piece_text(samples)

    def piece_text(self, samples):
        if len(samples) == 0:
            return ""
        if self.pool is None:
            return self.decode(part_message(samples, 0, len(samples)))
        parts = [part_message(samples, start, end) for start, end in split_at_pauses(samples, self.pool.size)]
        return join_texts(self.pool.decode_all(parts, self.decode))

    def decode(self, message):
        """The text of a part (see part_message), without the words of its lead-in."""
        lead = PART_HEADER.unpack_from(message)[0]
        self.decoder.start_utt()
        self.decoder.process_raw(message[PART_HEADER.size:], False, True)
        self.decoder.end_utt()
        if lead == 0:
            hyp = self.decoder.hyp()
            return hyp.hypstr.strip() if hyp is not None else ""
        return " ".join(words_after(((s.word, s.start_frame, s.end_frame) for s in self.decoder.seg()), lead))


# A part for a decoder: the count of lead-in frames, then 16-bit PCM.
PART_HEADER = struct.Struct("<I")


def part_message(samples, start, end):
    """samples[start:end] for a decoder, led in by up to CONTEXT_SECONDS of the
    audio before it: a part decoded cold mishears its first words."""
    lead = min(start, int(CONTEXT_SECONDS * RATE)) // CEP_FRAME * CEP_FRAME
    return PART_HEADER.pack(lead // CEP_FRAME) + pcm16(samples[start - lead:end])


def words_after(segments, lead):
    """The words of (word, start frame, end frame) segments whose middle is past
    `lead` frames: a word heard in the lead-in belongs to the part before.
    Silences, noises and sentence marks are left out, and "word(2)" (an
    alternative pronunciation) is "word"."""
    kept = []
    for word, start, end in segments:
        if word.startswith(("<", "[", "+")) or start + end < 2 * lead:
            continue
        kept.append(re.sub(r"\(\d+\)$", "", word))
    return kept


def usable_cores():
    try:
        return len(os.sched_getaffinity(0))
    except OSError:
        return 1


def split_at_pauses(samples, workers):
    """(start, end) sample ranges that cover `samples`, cut only in the middle
    of pauses (never inside a word). Parts are about a worker's share of the
    audio, or shorter (down to MIN_PART_SECONDS) where pauses allow, so that
    the pool stays busy to the end, and no longer than MAX_PART_SECONDS where
    a pause allows."""
    levels = frame_levels(samples)
    share = len(samples) / (workers * PARTS_PER_WORKER)
    target = min(MAX_PART_SECONDS * RATE, max(MIN_PART_SECONDS * RATE, share))
    cuts = []
    last = 0
    run = 0
    for index, level in enumerate(levels):
        if level <= SPEECH_DBFS:
            run += 1
            continue
        if run >= PAUSE_FRAMES and index - run > 0:
            middle = (index - run // 2) * FRAME
            if middle - last >= target and len(samples) - middle >= MIN_PART_SECONDS * RATE:
                cuts.append(middle)
                last = middle
        run = 0
    bounds = [0] + cuts + [len(samples)]
    return list(zip(bounds[:-1], bounds[1:]))


def join_texts(texts):
    return " ".join(text for text in texts if text)


class DecoderPool:
    """Decoder processes forked once the model is loaded, each reading parts
    (part_message's bytes) from its own pipe and answering their text on another. Forked
    before any thread starts. A process that dies leaves the pool; its part is
    decoded here instead, so no words are lost."""

    HEADER = struct.Struct("<I")

    def __init__(self, children):
        self.children = children  # [(pid, to_child, from_child)]

    @property
    def size(self):
        return len(self.children)

    @staticmethod
    def start(decode, cores, warm_up=lambda: None):
        """Forks a process per core (up to MAX_DECODERS) and returns once each
        has called warm_up (together, so a first take finds them warm). None
        with fewer than two."""
        count = min(cores, MAX_DECODERS)
        if count < 2:
            return None
        children = []
        for _ in range(count):
            to_child, from_child = os.pipe(), os.pipe()
            try:
                pid = os.fork()
            except OSError as error:
                log("decoder pool: cannot fork: %s" % error)
                for fd in to_child + from_child:
                    os.close(fd)
                break
            if pid == 0:
                os.close(to_child[1])  # else it never reads the end of its requests
                os.close(from_child[0])
                DecoderPool.serve(decode, warm_up, to_child[0], from_child[1], children)
            os.close(to_child[0])
            os.close(from_child[1])
            children.append((pid, to_child[1], from_child[0]))
        pool = DecoderPool(children)
        for child in list(children):
            if read_message(child[2]) is None:
                pool.drop(child)
        if pool.size < 2:
            pool.close()
            return None
        log("decoder pool: %d processes" % pool.size)
        return pool

    @staticmethod
    def serve(decode, warm_up, requests, answers, siblings):
        """A decoder process's life: it never returns."""
        status = 0
        try:
            for _, to_sibling, from_sibling in siblings:
                os.close(to_sibling)
                os.close(from_sibling)
            quiet = os.open(os.devnull, os.O_RDWR)
            os.dup2(quiet, 0)
            os.dup2(quiet, 1)  # replies go to the application only from the worker
            os.close(quiet)
            warm_up()
            write_message(answers, b"")
            while True:
                pcm = read_message(requests)
                if pcm is None:
                    break
                write_message(answers, decode(pcm).encode("utf-8"))
        except BaseException as error:  # a part it cannot decode ends this process, not the worker
            log("decoder process failed: %r" % (error,))
            status = 1
        os._exit(status)

    def decode_all(self, parts, decode_here):
        """The texts of `parts`, in order; each idle process takes the next part."""
        texts = [None] * len(parts)
        waiting = list(range(len(parts)))
        busy = {}  # from_child -> (child, part index)
        idle = list(self.children)
        while waiting or busy:
            while waiting and idle:
                child = idle.pop(0)
                index = waiting.pop(0)
                try:
                    write_message(child[1], parts[index])
                    busy[child[2]] = (child, index)
                except OSError:
                    waiting.insert(0, index)
                    self.drop(child)
            if not busy:
                # No process left: this one decodes the rest.
                for index in waiting:
                    texts[index] = decode_here(parts[index])
                break
            ready, _, _ = select.select(list(busy), [], [])
            for fd in ready:
                child, index = busy.pop(fd)
                answer = read_message(fd)
                if answer is None:
                    # The part may be what ended that process: decoded here, never passed on.
                    self.drop(child)
                    texts[index] = decode_here(parts[index])
                    continue
                texts[index] = answer.decode("utf-8")
                idle.append(child)
        return texts

    def drop(self, child):
        log("decoder process %d lost; decoding here" % child[0])
        self.children.remove(child)
        self.close_child(child)

    def close(self):
        for child in list(self.children):
            self.close_child(child)
        self.children = []

    @staticmethod
    def close_child(child):
        pid, to_child, from_child = child
        for fd in (to_child, from_child):
            try:
                os.close(fd)
            except OSError:
                pass
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass


def read_exactly(fd, size):
    chunks = []
    while size:
        chunk = os.read(fd, min(size, 1 << 20))
        if not chunk:
            return None
        chunks.append(chunk)
        size -= len(chunk)
    return b"".join(chunks)


def read_message(fd):
    header = read_exactly(fd, DecoderPool.HEADER.size)
    if header is None:
        return None
    size = DecoderPool.HEADER.unpack(header)[0]
    return read_exactly(fd, size) if size else b""


def write_message(fd, payload):
    data = memoryview(DecoderPool.HEADER.pack(len(payload)) + payload)
    while data:
        data = data[os.write(fd, data):]


class ScriptRecogniser:
    """Each whole take (or final piece) gets the next entry of the script.

    A plain line is a text. A line that is a JSON object is a directive:
    {"text": "..."}, {"error": "reason"}, {"busy": true}, {"exit": status},
    {"delay": seconds, ...} (waits before answering),
    {"text": "...", "gemma": {...}} (answers as if the language model rewrote it).
    """

    def __init__(self, path):
        with open_regular(path) as handle:
            lines = [line.rstrip("\n") for line in handle.read().decode("utf-8").split("\n")]
        self.entries = [line for line in lines if line != ""] or [""]
        self.next_index = 0

    def supports(self, language):
        return True

    def next_entry(self):
        line = self.entries[min(self.next_index, len(self.entries) - 1)]
        self.next_index += 1
        if line.startswith("{"):
            try:
                entry = json.loads(line)
                if isinstance(entry, dict):
                    return entry
            except ValueError:
                pass
        return {"text": line}

    def piece_text(self, samples):
        return ""


BURST_BASE_HZ = 300.0
BURST_STEP_HZ = 25.0
MIN_BURST_FRAMES = 3  # 90 ms


class BurstRecogniser:
    """Test audio of frequency-coded tone bursts: burst n is a tone of
    BURST_BASE_HZ + n * BURST_STEP_HZ, and its text is the number n, so a
    take's text lists every burst once, in order, whichever pieces carried it.
    """

    def supports(self, language):
        return True

    def take_text(self, samples):
        return self.piece_text(samples)

    def piece_text(self, samples):
        levels = frame_levels(samples)
        loud = levels > SPEECH_DBFS
        numbers = []
        start = None
        for index in range(len(levels) + 1):
            if index < len(levels) and loud[index]:
                if start is None:
                    start = index
                continue
            if start is not None and index - start >= MIN_BURST_FRAMES:
                numbers.append(self.number(samples[start * FRAME:index * FRAME]))
            start = None
        return " ".join(str(n) for n in numbers if n > 0)

    @staticmethod
    def number(burst):
        spectrum = np.abs(np.fft.rfft(burst * np.hanning(len(burst))))
        peak = float(np.argmax(spectrum)) * RATE / len(burst)
        return int(round((peak - BURST_BASE_HZ) / BURST_STEP_HZ))


# --- the on-device language model ----------------------------------------------

MODE_FIELDS = {"word_packs", "names", "style", "write_in", "skills_dir", "clarify"}
GEMMA_KEYS = ("style", "style_applied", "style_unsure", "style_skill", "style_log_skill", "style_route")
MODEL_TIMEOUT = 20
# The whole exchange with the model, however slowly its bytes come.
MODEL_DEADLINE = float(os.environ.get("VEMO_ENGINE_MODEL_DEADLINE", "30"))


class LanguageModel:
    """The server named by engine.json's "gemma", asked over its JSON API.
    Only a loopback endpoint is used; the sandbox allows its port alone."""

    def __init__(self, port):
        self.port = port

    @staticmethod
    def from_config(config):
        gemma = config.get("gemma")
        if not isinstance(gemma, dict):
            return None
        endpoint = gemma.get("endpoint", "http://127.0.0.1:11434")
        match = re.match(r"^https?://(127\.0\.0\.1|localhost|\[::1\])(?::(\d+))?/?$", str(endpoint))
        if not match:
            log("language model endpoint is not on this machine; not used")
            return None
        port = int(match.group(2) or 80)
        return LanguageModel(port) if 0 < port < 65536 else None

    def rewrite(self, text, request):
        style = request.get("style") if request.get("style") in ("clean", "prompt") else "default"
        body = {"text": text, "style": style, "names": [n for n in request.get("names", []) if isinstance(n, str)],
                "write_in": request.get("write_in") if isinstance(request.get("write_in"), str) else "",
                "skills_dir": request.get("skills_dir") if isinstance(request.get("skills_dir"), str) else "",
                "clarify": request.get("clarify") is True}
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=MODEL_TIMEOUT)
        expired = threading.Event()

        def expire():
            # A server that trickles bytes never trips the read timeout: cut the socket instead.
            expired.set()
            if connection.sock is not None:
                try:
                    connection.sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
        timer = threading.Timer(MODEL_DEADLINE, expire)
        timer.daemon = True
        timer.start()
        try:
            data = json.dumps(body).encode("utf-8")
            connection.request("POST", "/rewrite", body=data, headers={"Content-Type": "application/json"})
            response = connection.getresponse()
            answer = json.loads(response.read(1 << 20).decode("utf-8"))
            if expired.is_set():
                raise ValueError("no answer within %g s" % MODEL_DEADLINE)
            if response.status != 200 or not isinstance(answer, dict) or not isinstance(answer.get("text"), str):
                raise ValueError("status %d" % response.status)
        except (OSError, ValueError, http.client.HTTPException) as error:
            if expired.is_set():
                error = "no answer within %g s" % MODEL_DEADLINE
            log("language model unavailable: %s" % error)
            return text, {"style": style, "style_applied": style == "default", "style_unsure": [],
                          "style_route": "unavailable"}
        finally:
            timer.cancel()
            connection.close()
        return answer["text"], {key: answer[key] for key in GEMMA_KEYS if key in answer}


# --- the worker --------------------------------------------------------------

class Worker:
    def __init__(self, folder, profile, punctuation, max_long_seconds, config):
        self.folder = folder
        self.profile = profile
        self.punctuation = punctuation
        self.max_long_seconds = max_long_seconds
        self.sessions = {}
        # Scripted answers for tests: the first "live_busy" live pieces are
        # refused as busy; "final_replies" answer the first final pieces
        # ({"busy": true} or {"error": reason}) before they are decoded.
        self.live_busy = int(config.get("live_busy", 0)) if isinstance(config.get("live_busy", 0), int) else 0
        replies = config.get("final_replies", [])
        self.final_replies = [r for r in replies if isinstance(r, dict)] if isinstance(replies, list) else []
        started = time.monotonic()
        kind = config.get("recognizer", "pocketsphinx")
        if kind == "script":
            self.recogniser = ScriptRecogniser(config["script"])
            self.device = "script"
        elif kind == "bursts":
            self.recogniser = BurstRecogniser()
            self.device = "bursts"
        else:
            self.recogniser = SphinxRecogniser(usable_cores())
            self.device = "cpu"
        self.model = LanguageModel.from_config(config)
        self.warmup = time.monotonic() - started

    def ready_line(self):
        return {
            "type": "ready",
            "warmup_seconds": round(self.warmup, 4),
            "asr_warmup_seconds": round(self.warmup, 4),
            "asr_device": self.device,
            "asr_dtype": "int16",
            "punctuation_ready": self.punctuation,
            "punctuation_warmup_seconds": 0.0,
            "profile": self.profile,
        }

    def handle(self, request, cancelled=lambda rid: False):
        """One reply for a request, or None for a control line. `cancelled(rid)`
        tells whether a cancel line for the request has been read since."""
        kind = request.get("type")
        if kind == "cancel":
            return None
        if kind == "discard":
            self.sessions.pop(request.get("session"), None)
            return None
        rid = request.get("id")
        if not isinstance(rid, str):
            log("request without an id ignored")
            return None
        if cancelled(rid):
            return error_reply(rid, "cancelled", "request cancelled")
        sessions = copy.deepcopy(self.sessions)
        try:
            answer = self.answer(rid, request)
        except AudioError as error:
            return error_reply(rid, "audio", str(error))
        except Exception as error:  # a fault of the engine itself
            log("request failed: %r" % (error,))
            return error_reply(rid, "engine", "engine failure: %s" % error)
        if cancelled(rid):
            # Cancelled while decoding: a live piece's commit is undone.
            self.sessions = sessions
            return error_reply(rid, "cancelled", "request cancelled")
        return answer

    def audio_for(self, request):
        path = request.get("path")
        if not isinstance(path, str) or not inside(self.folder, path):
            raise AudioError("audio must remain inside the worker folder")
        return load_audio(path)

    def answer(self, rid, request):
        started = time.monotonic()
        language = request.get("language", "")
        if not self.recogniser.supports(language):
            return error_reply(rid, "language", "unsupported language: %s" % language)
        segment = request.get("segment")
        if isinstance(segment, dict):
            if segment.get("final") is True:
                return self.final_piece(rid, request, segment, started)
            return self.live_piece(rid, request, segment, started)
        samples = self.audio_for(request)
        seconds = len(samples) / RATE
        if request.get("long") and seconds > self.max_long_seconds:
            return error_reply(rid, "too_long", "audio must remain under %d seconds" % self.max_long_seconds)
        presence, speech = speech_presence(samples)
        return self.take_result(rid, request, Heard(samples, presence, speech, seconds), [], started)

    def take_result(self, rid, request, heard, pieces, started):
        """The result for a take (or a final piece, whose earlier pieces' texts are `pieces`)."""
        speech = heard.speech
        decode_started = time.monotonic()
        committed = " ".join(t for t in pieces if t)
        last = ""
        scripted_model = None
        if isinstance(self.recogniser, ScriptRecogniser):
            entry = self.recogniser.next_entry()
            if isinstance(entry.get("gemma"), dict):
                scripted_model = {key: entry["gemma"][key] for key in GEMMA_KEYS if key in entry["gemma"]}
            if "delay" in entry:
                time.sleep(float(entry["delay"]))
            if "exit" in entry:
                log("script asks to exit")
                sys.stdout.flush()
                os._exit(int(entry["exit"]))
            if entry.get("busy"):
                return error_reply(rid, "busy", "busy")
            if "error" in entry:
                return error_reply(rid, "scripted", str(entry["error"]), join_text(committed, str(entry.get("text", ""))))
            last = str(entry.get("text", "")) if speech or committed else ""
        elif speech and len(heard.samples):
            last = self.recogniser.take_text(heard.samples)
        decode_seconds = time.monotonic() - decode_started
        raw = join_text(committed, last)
        text, counts, reason = self.finished_text(pieces + [last], request)
        gemma = scripted_model
        if gemma is None and self.model is not None and MODE_FIELDS & set(request):
            text, gemma = self.model.rewrite(text, request)
        answer = {
            "id": rid,
            "text": text,
            "raw_text": raw,
            "speech_detected": bool(speech or committed),
            "speech_presence": heard.presence,
            "rules": counts,
            "language": request.get("language", ""),
            "device": self.device,
            "dtype": "int16",
            "audio_seconds": round(heard.seconds, 4),
            "decode_seconds": round(decode_seconds, 4),
            "pipeline_seconds": round(time.monotonic() - started, 4),
            "punctuation_applied": self.punctuation,
            "punctuation_reason": reason,
        }
        if gemma is not None:
            answer["gemma"] = gemma
        return answer

    def finished_text(self, pieces, request):
        """The take's text from its pieces' texts (one for a take sent whole),
        the rules' counts and the punctuation reason the app reads:
        "unavailable" without the add-on, "empty" with no words, else whether
        it changed anything. A piece ends at a pause, so with the add-on each
        one is punctuated as a short take is, not only the end of the last."""
        _, counts = textrules.apply("", request)
        texts = []
        for piece in pieces:
            text, got = textrules.apply(piece, request)
            for key, count in got.items():
                counts[key] = counts.get(key, 0) + count
            if text.strip():
                texts.append(text.strip())
        if not self.punctuation:
            return " ".join(texts), counts, "unavailable"
        if not texts:
            return "", counts, "empty"
        punctuated = [textrules.punctuate(text) for text in texts]
        reason = "punctuated" if punctuated != texts else "no_change"
        return " ".join(punctuated), counts, reason

    def session_for(self, segment, create):
        name = segment.get("session")
        index = segment.get("index")
        if not isinstance(name, str) or not isinstance(index, int) or isinstance(index, bool):
            raise AudioError("segment session fields are missing")
        session = self.sessions.get(name)
        if session is None:
            if index != 0:
                return name, None, "segment session lost"
            session = {"index": 0, "texts": [], "seconds": 0.0, "presence": no_presence()}
            if create:
                self.sessions[name] = session
        if index != session["index"]:
            return name, None, "segment out of order"
        return name, session, None

    def live_piece(self, rid, request, segment, started):
        if self.live_busy > 0:
            self.live_busy -= 1
            return error_reply(rid, "busy", "busy")
        name, session, problem = self.session_for(segment, create=True)
        if problem:
            return error_reply(rid, "segment", problem)
        samples = self.audio_for(request)
        overlap = max(0, int(segment.get("overlap_frames", 0)))
        cut = find_pause(samples, overlap + RATE)
        if cut is None and segment.get("force") is True:
            cut = len(samples)
        if cut is None or cut <= overlap:
            return {"id": rid, "segment": {"committed": False}, "decode_seconds": 0.0}
        decode_started = time.monotonic()
        piece = samples[overlap:cut]
        session["texts"].append(self.recogniser.piece_text(piece))
        session["seconds"] += len(piece) / RATE
        session["presence"] = merge_presence(session["presence"], speech_presence(piece)[0])
        session["index"] += 1
        return {
            "id": rid,
            "segment": {"committed": True, "cut_frame": int(cut)},
            "decode_seconds": round(time.monotonic() - decode_started, 4),
        }

    def final_piece(self, rid, request, segment, started):
        if self.final_replies:
            entry = self.final_replies.pop(0)
            if entry.get("busy"):
                return error_reply(rid, "busy", "busy")
            if "error" in entry:
                session = self.sessions.get(segment.get("session")) or {"texts": []}
                partial = " ".join(t for t in session["texts"] if t)
                return error_reply(rid, "scripted", str(entry["error"]), partial)
        name, session, problem = self.session_for(segment, create=False)
        if problem:
            return error_reply(rid, "segment", problem)
        samples = self.audio_for(request)
        overlap = max(0, int(segment.get("overlap_frames", 0)))
        self.sessions.pop(name, None)
        pieces = list(session["texts"])
        tail = samples[overlap:]
        tail_presence, _ = speech_presence(tail)
        presence = merge_presence(session["presence"], tail_presence)
        speech = presence["positive_frames"] >= MIN_SPEECH_FRAMES
        seconds = session["seconds"] + len(tail) / RATE
        if isinstance(self.recogniser, ScriptRecogniser):
            return self.take_result(rid, request, Heard(tail, presence, speech, seconds), pieces, started)
        text = self.recogniser.piece_text(tail) if tail_presence["positive_frames"] >= MIN_SPEECH_FRAMES else ""
        heard = Heard(np.zeros(0, dtype=np.float32), presence, speech, seconds)
        return self.take_result(rid, request, heard, pieces + [text], started)


class Heard:
    """The audio a result answers for: samples still to decode, the speech found
    in all of the take's audio, and how long that audio was."""

    def __init__(self, samples, presence, speech, seconds):
        self.samples = samples
        self.presence = presence
        self.speech = speech
        self.seconds = seconds


def join_text(first, second):
    first, second = first.strip(), second.strip()
    if first and second:
        return first + " " + second
    return first or second


def read_config():
    path = os.environ.get("VEMO_ENGINE_CONFIG", "")
    if not path:
        return {}
    try:
        with open_regular(path) as handle:
            config = json.loads(handle.read(1 << 20).decode("utf-8"))
        return config if isinstance(config, dict) else {}
    except (OSError, ValueError) as error:
        log("engine config unreadable: %s" % error)
        return {}


def parse_arguments(argv):
    if len(argv) < 3:
        log("usage: worker.py FOLDER PROFILE [--punctuation] [--max-long-seconds N]")
        sys.exit(2)
    folder, profile = argv[1], argv[2]
    punctuation = "--punctuation" in argv[3:]
    max_long = 1800
    if "--max-long-seconds" in argv:
        position = argv.index("--max-long-seconds")
        try:
            max_long = int(argv[position + 1])
        except (IndexError, ValueError):
            log("bad --max-long-seconds")
            sys.exit(2)
    return folder, profile, punctuation, max_long


class Inbox:
    """Reads request lines on its own thread so that a "cancel" line is seen
    while an earlier request is still being answered. A cancel applies to the
    requests with its "target_id" read before it, never to later ones."""

    def __init__(self, stream):
        self.lines = queue.Queue()
        self.lock = threading.Lock()
        self.cancels = {}  # target id -> sequence number of its last cancel line
        threading.Thread(target=self.read, args=(stream,), daemon=True).start()

    def read(self, stream):
        sequence = 0
        for line in stream:
            request = parse_line(line)
            if request is None:
                continue
            sequence += 1
            if request.get("type") == "cancel" and isinstance(request.get("target_id"), str):
                with self.lock:
                    self.cancels[request["target_id"]] = sequence
            self.lines.put((sequence, request))
        self.lines.put(None)

    def next(self):
        return self.lines.get()

    def cancelled_after(self, sequence):
        def check(rid):
            with self.lock:
                return self.cancels.get(rid, 0) > sequence
        return check


def parse_line(line):
    text = line.decode("utf-8", errors="replace").strip()
    if not text:
        return None
    try:
        request = json.loads(text)
    except ValueError:
        log("unreadable request line")
        return None
    if not isinstance(request, dict):
        log("request is not an object")
        return None
    return request


def main(argv):
    # Under the sandbox tool the worker already leads a session of its own.
    if os.getpgid(0) != os.getpid():
        try:
            os.setpgid(0, 0)
        except OSError as error:
            log("cannot lead a process group: %s" % error)
    folder, profile, punctuation, max_long = parse_arguments(argv)
    worker = Worker(folder, profile, punctuation, max_long, read_config())
    reply(worker.ready_line())
    inbox = Inbox(sys.stdin.buffer)
    while True:
        item = inbox.next()
        if item is None:
            return 0
        sequence, request = item
        answer = worker.handle(request, inbox.cancelled_after(sequence))
        if answer is not None:
            reply(answer)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
