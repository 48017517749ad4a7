"""Tests of the stand-in engine: text rules and the JSON-lines protocol."""

import json
import os
import subprocess
import sys
import tempfile
import unittest
import wave

import numpy as np

import textrules
import worker

HERE = os.path.dirname(os.path.abspath(__file__))


def write_wav(path, samples, rate=16000):
    with wave.open(path, "wb") as handle:
        handle.setnchannels(1)
        handle.setsampwidth(2)
        handle.setframerate(rate)
        handle.writeframes((np.clip(samples, -1, 1) * 32767).astype("<i2").tobytes())


def tone(seconds, rate=16000):
    t = np.arange(int(seconds * rate)) / rate
    return 0.3 * np.sin(2 * np.pi * 220 * t)


def silence(seconds, rate=16000):
    return np.zeros(int(seconds * rate))


class TextRulesTest(unittest.TestCase):
    def test_rules_and_counts(self):
        cases = [
            ("um I have twenty five apples uh", {"fillers": True, "numbers": True}, "I have 25 apples",
             {"fillers": 2, "numbers": 1}),
            ("one hundred and two dogs", {"numbers": True}, "102 dogs", {"numbers": 1}),
            ("print open paren x close paren semicolon new line done period", {"symbols": True},
             "print (x);\ndone.", {"symbols": 5}),
            ("i red it, then i red it", {"corrections": [{"wrong": "i red it", "right": "I read it", "count": 2}]},
             "I read it, then I read it", {"corrections": 2}),
            ("um period", {}, "um period", {}),
            ("bored", {"corrections": [{"wrong": "bore", "right": "x"}, "junk", {"wrong": "", "right": "y"}]},
             "bored", {}),
        ]
        for text, request, expected, counts in cases:
            with self.subTest(text=text):
                result, got = textrules.apply(text, request)
                self.assertEqual(result, expected)
                for key in ("numbers", "fillers", "corrections", "symbols"):
                    self.assertEqual(got[key], counts.get(key, 0), key)


class WorkerCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vemo-dictation-worker-")
        self.script = os.path.join(self.folder, "script.txt")
        with open(self.script, "w", encoding="utf-8") as handle:
            handle.write("first take\n{\"busy\": true}\nsecond take\n")
        config = os.path.join(self.folder, "engine.json")
        with open(config, "w", encoding="utf-8") as handle:
            json.dump({"recognizer": "script", "script": self.script}, handle)
        self.env = {"PATH": "/usr/bin:/bin", "VEMO_ENGINE_CONFIG": config, "PYTHONDONTWRITEBYTECODE": "1"}

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.folder], check=False)

    def run_worker(self, lines, options=(), timeout=60):
        process = subprocess.run(
            [sys.executable, "-u", os.path.join(HERE, "worker.py"), self.folder, "default", *options],
            input="".join(json.dumps(line) + "\n" if not isinstance(line, str) else line for line in lines),
            capture_output=True, text=True, env=self.env, timeout=timeout)
        self.assertEqual(process.returncode, 0, process.stderr)
        self.stderr = process.stderr
        return [json.loads(line) for line in process.stdout.splitlines()]

    def wav(self, name, samples):
        path = os.path.join(self.folder, name)
        write_wav(path, samples)
        return path



class ProtocolTest(WorkerCase):
    def test_whole_takes_in_script_order(self):
        speech = self.wav("a.wav", tone(1.0))
        quiet = self.wav("q.wav", silence(1.0))
        replies = self.run_worker([
            {"id": "T1", "path": speech, "language": "en"},
            "not json\n",
            [1, 2],
            {"id": "T2", "path": speech, "language": "en"},
            {"id": "T3", "path": quiet, "language": "en"},
            {"id": "T4", "path": "/etc/hostname", "language": "en"},
            {"type": "cancel", "id": "cancel-x", "target_id": "x"},
        ])
        self.assertEqual(replies[0]["type"], "ready")
        self.assertEqual([r.get("id") for r in replies[1:]], ["T1", "T2", "T3", "T4"])
        self.assertEqual(replies[1]["text"], "first take")
        self.assertTrue(replies[1]["speech_detected"])
        self.assertEqual(replies[2], {"type": "error", "id": "T2", "reason": "busy",
                                      "error": {"code": "busy", "message": "busy"}})
        self.assertFalse(replies[3]["speech_detected"])
        self.assertEqual(replies[3]["text"], "")
        self.assertIn("audio must remain", replies[4]["reason"])
        self.assertEqual(replies[4]["error"], {"code": "audio", "message": replies[4]["reason"]})

    def test_punctuation_reason_says_what_punctuation_did(self):
        with open(self.script, "w", encoding="utf-8") as handle:
            handle.write("first take\nDone already.\n")
        speech = self.wav("a.wav", tone(1.0))
        quiet = self.wav("q.wav", silence(1.0))
        takes = [{"id": "T%d" % n, "path": path, "language": "en"} for n, path in enumerate([speech, speech, quiet])]
        cases = [
            ((), ["unavailable", "unavailable", "unavailable"], "first take"),
            (("--punctuation",), ["punctuated", "no_change", "empty"], "First take."),
        ]
        for options, reasons, first_text in cases:
            with self.subTest(options=options):
                replies = self.run_worker(takes, options)[1:]
                self.assertEqual([r["punctuation_reason"] for r in replies], reasons)
                self.assertEqual(replies[0]["text"], first_text)

    def test_scripted_error_carries_its_partial_text(self):
        with open(self.script, "w", encoding="utf-8") as handle:
            handle.write('{"error": "decoder stalled", "text": "half of it"}\n')
        replies = self.run_worker([{"id": "T1", "path": self.wav("a.wav", tone(1.0)), "language": "en"}])
        self.assertEqual(replies[1]["reason"], "decoder stalled")
        self.assertEqual(replies[1]["error"], {"code": "scripted", "message": "decoder stalled"})
        self.assertEqual((replies[1]["text"], replies[1]["raw_text"]), ("half of it", "half of it"))

    def test_cancel_answers_the_request_as_cancelled_and_undoes_a_piece(self):
        with open(self.script, "w", encoding="utf-8") as handle:
            handle.write("final words\n")
        live = self.wav("segment-0.wav", np.concatenate([tone(2.0), silence(1.0), tone(0.5)]))
        final = self.wav("segment-final.wav", tone(1.0))
        piece = {"path": live, "language": "en",
                 "segment": {"session": "S", "index": 0, "overlap_frames": 0, "final": False, "force": False}}
        replies = self.run_worker([
            dict(piece, id="S-seg-0"),
            {"type": "cancel", "id": "cancel-S-seg-0", "target_id": "S-seg-0"},
            dict(piece, id="S-seg-0"),
            {"id": "S", "path": final, "language": "en",
             "segment": {"session": "S", "index": 1, "overlap_frames": 0, "final": True}},
        ])
        self.assertEqual([r.get("id") for r in replies[1:]], ["S-seg-0", "S-seg-0", "S"])
        self.assertEqual(replies[1]["error"]["code"], "cancelled")
        self.assertTrue(replies[2]["segment"]["committed"], "the cancelled piece left index 0 free")
        self.assertEqual(replies[3]["text"], "final words")

    def test_a_fifo_is_refused_never_waited_on(self):
        # Nobody ever writes these: opening one for reading would wait for ever.
        pipe = os.path.join(self.folder, "pipe.wav")
        os.mkfifo(pipe)
        replies = self.run_worker([{"id": "T1", "path": pipe, "language": "en"}], timeout=20)
        self.assertEqual(replies[1]["type"], "error")
        self.assertIn("not a regular file", replies[1]["reason"])
        config = os.path.join(self.folder, "fifo-engine.json")
        os.mkfifo(config)
        self.env["VEMO_ENGINE_CONFIG"] = config
        replies = self.run_worker([], timeout=20)
        self.assertEqual(replies[0]["type"], "ready")
        self.assertIn("engine config unreadable: not a regular file", self.stderr)

    def test_segments_commit_at_pauses_and_join_at_the_final_piece(self):
        session = "5E2A5F3C-1B7D-4C55-9F00-0123456789AB"
        live = self.wav("segment-0.wav", np.concatenate([tone(2.0), silence(1.0), tone(0.5)]))
        final = self.wav("segment-final.wav", tone(1.0))
        replies = self.run_worker([
            {"id": session + "-seg-0", "path": live, "language": "en",
             "segment": {"session": session, "index": 0, "overlap_frames": 0, "final": False, "force": False}},
            {"id": session + "-seg-5", "path": live, "language": "en",
             "segment": {"session": session, "index": 5, "overlap_frames": 0, "final": False, "force": False}},
            {"id": session, "path": final, "language": "en",
             "segment": {"session": session, "index": 1, "overlap_frames": 0, "final": True}},
            {"id": "OTHER", "path": final, "language": "en",
             "segment": {"session": "GONE", "index": 3, "overlap_frames": 0, "final": True}},
        ])
        piece = replies[1]
        self.assertTrue(piece["segment"]["committed"])
        self.assertGreater(piece["segment"]["cut_frame"], 32000)
        self.assertLessEqual(piece["segment"]["cut_frame"], 48000)
        self.assertIn("segment out of order", replies[2]["reason"])
        self.assertEqual(replies[3]["id"], session)
        self.assertEqual(replies[3]["text"], "first take")
        self.assertIn("segment session", replies[4]["reason"])


def bursts(first, count, rate=16000):
    """Bursts first..first+count-1: 0.6 s tones of 300 + 25 n Hz, each followed by 0.4 s of quiet."""
    parts = []
    for n in range(first, first + count):
        t = np.arange(int(0.6 * rate)) / rate
        parts.append(0.3 * np.sin(2 * np.pi * (300 + 25 * n) * t))
        parts.append(silence(0.4, rate))
    return np.concatenate(parts)


class BurstTest(WorkerCase):
    def setUp(self):
        super().setUp()
        config = os.path.join(self.folder, "engine.json")
        with open(config, "w", encoding="utf-8") as handle:
            json.dump({"recognizer": "bursts", "live_busy": 1,
                       "final_replies": [{"busy": True}, {"error": "Segment Session lost"}]}, handle)

    def test_pieces_name_each_burst_once_in_order(self):
        session = "S"
        audio = bursts(1, 40)
        first = self.wav("p0.wav", audio[:26 * 16000])
        replies = self.run_worker([
            {"id": "S-seg-0", "path": first, "language": "en",
             "segment": {"session": session, "index": 0, "overlap_frames": 0, "final": False, "force": False}},
            {"id": "S-seg-0", "path": first, "language": "en",
             "segment": {"session": session, "index": 0, "overlap_frames": 0, "final": False, "force": False}},
        ])
        self.assertEqual(replies[1]["reason"], "busy")
        cut = replies[2]["segment"]["cut_frame"]
        self.assertTrue(replies[2]["segment"]["committed"])
        rest = self.wav("final.wav", audio[cut - 16000:])
        final = {"id": "S", "path": rest, "language": "en",
                 "segment": {"session": session, "index": 1, "overlap_frames": 16000, "final": True}}
        replies = self.run_worker([
            {"id": "S-seg-0", "path": first, "language": "en",
             "segment": {"session": session, "index": 0, "overlap_frames": 0, "final": False, "force": False}},
            {"id": "S-seg-0", "path": first, "language": "en",
             "segment": {"session": session, "index": 0, "overlap_frames": 0, "final": False, "force": False}},
            final, final, final,
        ])
        self.assertEqual(replies[3]["reason"], "busy")
        self.assertEqual(replies[4]["reason"], "Segment Session lost")
        self.assertEqual(replies[4]["text"], " ".join(str(n) for n in range(1, 27)), "the committed text comes back")
        self.assertEqual(replies[5]["text"], " ".join(str(n) for n in range(1, 41)))
        self.assertTrue(replies[5]["speech_detected"])
        self.assertEqual(replies[5]["audio_seconds"], round(len(audio) / 16000, 4), "committed piece plus tail")
        self.assertGreater(replies[5]["speech_presence"]["positive_frames"], 40 * 15)

    def test_with_punctuation_each_piece_ends_as_a_sentence(self):
        audio = bursts(1, 40)
        first = self.wav("p0.wav", audio[:26 * 16000])
        piece = {"id": "S-seg-0", "path": first, "language": "en",
                 "segment": {"session": "S", "index": 0, "overlap_frames": 0, "final": False, "force": False}}
        replies = self.run_worker([piece, piece], ("--punctuation",))
        cut = replies[2]["segment"]["cut_frame"]
        rest = self.wav("final.wav", audio[cut - 16000:])
        final = {"id": "S", "path": rest, "language": "en",
                 "segment": {"session": "S", "index": 1, "overlap_frames": 16000, "final": True}}
        replies = self.run_worker([piece, piece, final, final, final], ("--punctuation",))
        first_sentence = " ".join(str(n) for n in range(1, 27)) + "."
        second_sentence = " ".join(str(n) for n in range(27, 41)) + "."
        self.assertEqual(replies[5]["text"], first_sentence + " " + second_sentence)
        self.assertEqual(replies[5]["punctuation_reason"], "punctuated")
        self.assertEqual(replies[5]["raw_text"], " ".join(str(n) for n in range(1, 41)))

    def test_whole_take_of_bursts(self):
        whole = self.wav("whole.wav", bursts(1, 75))
        replies = self.run_worker([{"id": "T", "path": whole, "language": "en", "long": True}])
        self.assertEqual(replies[1]["text"], " ".join(str(n) for n in range(1, 76)))



def spoken(pattern, rate=16000):
    """Tone for each "w" (a word) and silence for each "_", 0.1 s apiece."""
    return np.concatenate([tone(0.1, rate) if mark == "w" else silence(0.1, rate) for mark in pattern])


class SplitTest(unittest.TestCase):
    def test_parts_cover_the_audio_and_cut_only_in_pauses(self):
        sentence = "w" * 20 + "_" * 4  # 2 s of words, then a 0.4 s pause
        cases = [
            # (pattern, decoders, parts expected): parts of at least 2 s, about half a decoder's share
            (sentence * 10, 8, 10),
            (sentence * 10, 4, 5),
            (sentence * 10, 2, 4),
            (sentence * 40, 2, 10),  # a share of 24 s is cut at the first pause past 8 s
            ("w" * 30 + "_" * 2 + "w" * 30, 4, 1),  # a 0.2 s gap is inside speech
            (sentence, 4, 1),  # too short to share
            ("_" * 20 + "w" * 25 + "_" * 20, 4, 1),  # quiet at the ends is no pause between words
        ]
        for pattern, decoders, expected in cases:
            with self.subTest(pattern=pattern[:40], decoders=decoders):
                samples = spoken(pattern).astype(np.float32)
                parts = worker.split_at_pauses(samples, decoders)
                self.assertEqual(len(parts), expected)
                self.assertEqual(parts[0][0], 0)
                self.assertEqual(parts[-1][1], len(samples))
                for (_, end), (start, _) in zip(parts, parts[1:]):
                    self.assertEqual(end, start)
                    self.assertEqual(pattern[start // 1600 - 1:start // 1600 + 1], "__", "cut in a pause")


class PartTest(unittest.TestCase):
    def test_a_part_is_led_in_by_the_audio_before_it(self):
        samples = (np.arange(20 * 16000) % 1000 / 1000.0).astype(np.float32)
        cases = [
            # (start, end, lead-in frames of 10 ms)
            (0, 16000, 0),
            (3000, 40000, 18),  # less audio before it than a lead-in: all of it, whole frames
            (80000, 120000, 50),
            (300000, len(samples), 50),
        ]
        for start, end, lead in cases:
            with self.subTest(start=start):
                message = worker.part_message(samples, start, end)
                self.assertEqual(worker.PART_HEADER.unpack_from(message)[0], lead)
                self.assertEqual(message[worker.PART_HEADER.size:], worker.pcm16(samples[start - lead * 160:end]))

    def test_words_heard_in_the_lead_in_are_dropped(self):
        segments = [("<s>", 0, 10), ("noon", 11, 40), ("<sil>", 41, 49), ("the", 45, 54), ("[NOISE]", 55, 60),
                    ("weather(2)", 56, 90), ("++UH++", 91, 95), ("will", 96, 110), ("</s>", 111, 120)]
        cases = [
            (0, ["noon", "the", "weather", "will"]),
            (48, ["the", "weather", "will"]),  # "the" is more than half past the cut
            (50, ["weather", "will"]),  # and here less than half
            (200, []),
        ]
        for lead, expected in cases:
            with self.subTest(lead=lead):
                self.assertEqual(worker.words_after(segments, lead), expected)

    def test_parts_of_speech_join_without_a_word_lost_or_heard_twice(self):
        if not os.path.exists("/usr/bin/text2wave"):
            self.skipTest("festival's text2wave is not installed")
        folder = tempfile.mkdtemp(prefix="vemo-parts-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder], check=False)
        text = os.path.join(folder, "said.txt")
        with open(text, "w", encoding="utf-8") as handle:
            handle.write("please send the report to my office before noon.\n"
                         "the weather will be cold and windy tomorrow morning.\n")
        audio = os.path.join(folder, "said.wav")
        subprocess.run(["/usr/bin/text2wave", "-eval", "(voice_cmu_us_slt_arctic_hts)", "-o", audio, text],
                       check=True, capture_output=True, timeout=120)
        samples = worker.load_audio(audio)
        parts = worker.split_at_pauses(samples, 2)
        self.assertEqual(len(parts), 2, "cut between the sentences")
        recogniser = worker.SphinxRecogniser(1)
        heard = worker.join_texts(recogniser.decode(worker.part_message(samples, start, end))
                                  for start, end in parts).split()
        self.assertIn("noon the weather", " ".join(heard))
        self.assertEqual(heard.count("noon"), 1)
        self.assertEqual(heard.count("the"), 1)


class DecoderPoolTest(unittest.TestCase):
    @staticmethod
    def decode(pcm):
        if pcm == b"die":
            os._exit(3)
        return "%d:%s" % (len(pcm), pcm[:2].decode())

    def test_one_core_has_no_pool(self):
        self.assertIsNone(worker.DecoderPool.start(self.decode, 1))

    def test_each_process_warms_up_before_its_first_part(self):
        warmed = []  # each process's own copy
        pool = worker.DecoderPool.start(lambda pcm: "warm" if warmed else "cold", 2, lambda: warmed.append(1))
        self.addCleanup(pool.close)
        self.assertEqual(pool.decode_all([b"a", b"b", b"c", b"d"], lambda pcm: "here"), ["warm"] * 4)
        self.assertEqual(warmed, [], "the worker itself leaves the warm-up to its processes")

    def test_a_process_lost_in_its_warm_up_leaves_the_pool(self):
        def warm_up():  # the first process to warm up dies
            try:
                os.close(os.open(marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
            except FileExistsError:
                return
            os._exit(3)
        folder = tempfile.mkdtemp(prefix="vemo-pool-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder], check=False)
        marker = os.path.join(folder, "lost")
        pool = worker.DecoderPool.start(self.decode, 3, warm_up)
        self.addCleanup(pool.close)
        self.assertEqual(pool.size, 2)
        self.assertEqual(pool.decode_all([b"xy"], self.decode), ["2:xy"])
        self.assertIsNone(worker.DecoderPool.start(self.decode, 2, lambda: os._exit(3)), "fewer than two left")

    def test_texts_come_back_in_order_and_a_lost_process_loses_no_part(self):
        pool = worker.DecoderPool.start(self.decode, 3)
        self.addCleanup(pool.close)
        self.assertEqual(pool.size, 3)
        parts = [(b"%02d" % n) * (n * 5000 + 1) for n in range(12)]
        expected = [self.decode(part) for part in parts]
        self.assertEqual(pool.decode_all(parts, self.decode), expected)
        # One process dies on its part; that part and the rest are decoded all the same.
        fallback = []
        here = lambda pcm: fallback.append(pcm) or self.decode(pcm if pcm != b"die" else b"")
        self.assertEqual(pool.decode_all(parts[:3] + [b"die"] + parts[3:], here),
                         expected[:3] + ["0:"] + expected[3:])
        self.assertEqual(fallback, [b"die"], "only the lost part is decoded here")
        self.assertEqual(pool.size, 2)
        pids = [child[0] for child in pool.children]
        pool.close()
        for pid in pids:
            with self.assertRaises(ChildProcessError):
                os.waitpid(pid, os.WNOHANG)


if __name__ == "__main__":
    unittest.main()


class LanguageModelTest(WorkerCase):
    def start_server(self):
        import signal
        import socket
        import time
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        server = os.path.join(HERE, "..", "llm-server", "lm_server.py")
        process = subprocess.Popen([sys.executable, "-B", server, "serve"],
                                   env={"PATH": "/usr/bin:/bin", "OLLAMA_HOST": "127.0.0.1:%d" % port})
        self.addCleanup(lambda: (process.send_signal(signal.SIGTERM), process.wait(timeout=5)))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
                return port
            except OSError:
                time.sleep(0.05)
        self.fail("the model server did not start")

    def configure(self, gemma):
        with open(os.path.join(self.folder, "engine.json"), "w", encoding="utf-8") as handle:
            json.dump({"recognizer": "script", "script": self.script, "gemma": gemma}, handle)

    def test_mode_fields_go_through_the_model_and_come_back_as_gemma(self):
        with open(self.script, "w", encoding="utf-8") as handle:
            handle.write("a letter to mumble\nplain words\nanother take\n")
        self.configure({"endpoint": "http://127.0.0.1:%d" % self.start_server(), "managed": True})
        speech = self.wav("a.wav", tone(1.0))
        replies = self.run_worker([
            {"id": "T1", "path": speech, "language": "ta", "style": "prompt", "word_packs": [], "skills_dir": ""},
            {"id": "T2", "path": speech, "language": "hi"},
            {"id": "T3", "path": speech, "language": "kn", "style": "prompt", "clarify": True, "word_packs": []},
        ])
        first, second, third = replies[1:]
        self.assertEqual(first["text"], "Letter: A to mumble.")
        self.assertEqual(first["gemma"]["style"], "prompt")
        self.assertEqual(first["gemma"]["style_unsure"], ["mumble"])
        self.assertEqual(first["gemma"]["style_skill"]["label"], "Letter")
        self.assertEqual(set(first["gemma"]), {"style", "style_applied", "style_unsure", "style_skill",
                                               "style_log_skill", "style_route"})
        self.assertNotIn("gemma", second, "no mode fields: no model")
        self.assertEqual(second["text"], "plain words")
        self.assertEqual(third["gemma"]["style_unsure"], [])

    def test_an_unreachable_model_keeps_the_text(self):
        with open(self.script, "w", encoding="utf-8") as handle:
            handle.write("tidy me\n")
        import socket
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        self.configure({"endpoint": "http://127.0.0.1:%d" % port})
        replies = self.run_worker([{"id": "T1", "path": self.wav("a.wav", tone(1.0)), "language": "en",
                                    "style": "clean", "word_packs": []}])
        self.assertEqual(replies[1]["text"], "tidy me")
        self.assertEqual(replies[1]["gemma"]["style_applied"], False)
        self.assertEqual(replies[1]["gemma"]["style_route"], "unavailable")

    def test_a_trickling_model_is_cut_at_the_deadline_and_the_text_stays(self):
        import socket
        import threading
        import time
        with open(self.script, "w", encoding="utf-8") as handle:
            handle.write("tidy me\n")
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.addCleanup(listener.close)
        done = threading.Event()
        self.addCleanup(done.set)

        def trickle():
            # Every byte comes well inside the read timeout; the answer never ends.
            connection, _ = listener.accept()
            with connection:
                connection.recv(65536)
                for byte in b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + b" " * 100000:
                    if done.wait(0.2):
                        return
                    try:
                        connection.sendall(bytes([byte]))
                    except OSError:
                        return
        threading.Thread(target=trickle, daemon=True).start()
        self.configure({"endpoint": "http://127.0.0.1:%d" % listener.getsockname()[1]})
        self.env["VEMO_ENGINE_MODEL_DEADLINE"] = "2"
        started = time.monotonic()
        replies = self.run_worker([{"id": "T1", "path": self.wav("a.wav", tone(1.0)), "language": "en",
                                    "style": "clean", "word_packs": []}], timeout=30)
        self.assertLess(time.monotonic() - started, 15)
        self.assertEqual(replies[1]["text"], "tidy me")
        self.assertEqual(replies[1]["gemma"]["style_route"], "unavailable")
        self.assertIn("no answer within 2 s", self.stderr)
