"""The stand-in language-model server: its rules, its bounds and its end."""
import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import lm_server  # noqa: E402


def request(**fields):
    base = {"text": "", "style": "default", "names": [], "write_in": "", "skills_dir": "", "clarify": False}
    base.update(fields)
    return base


class RulesTest(unittest.TestCase):
    def test_each_branch_of_the_style_texts_is_reachable(self):
        skills = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, skills)
        with open(os.path.join(skills, "thanks.md"), "w") as handle:
            handle.write("---\nid: thank-you\nname: Thank you\nlabel: Thank you\ntriggers: [thanks, grateful]\n---\nBe warm.\n")
        cases = [
            ("tidied", request(text="um so this is uh fine", style="clean"),
             {"text": "So this is fine.", "style_applied": True, "style_unsure": []}),
            ("verbatim is not applied", request(text="keep this verbatim", style="clean"),
             {"text": "keep this verbatim", "style_applied": False}),
            ("trigger applies the format", request(text="write a letter to mom", style="prompt"),
             {"text": "Letter: Write a to mom.", "style_log_skill": "letter", "style_route": "prompt-skill"}),
            ("user format first", request(text="thanks to the team", style="prompt", skills_dir=skills),
             {"style_log_skill": "thank-you"}),
            ("length", request(text="a short email", style="prompt"),
             {"style_skill": {"skill": "email", "name": "Email", "label": "Email", "length": "short",
                              "missing": []}}),
            ("missing details", request(text="letter to someone sometime", style="prompt"),
             {"style_skill": {"skill": "letter", "name": "Letter", "label": "Letter", "length": "normal",
                              "missing": ["who it is for", "the date"]}}),
            ("no trigger", request(text="plan my day", style="prompt", write_in="Hindi"),
             {"text": "[Hindi] Plan my day.", "style_skill": None, "style_route": "prompt-general"}),
            ("marker unsure", request(text="meet mumble at noon", style="prompt"),
             {"style_unsure": ["mumble"]}),
            ("clarify hides the marker", request(text="meet mumble at noon", style="prompt", clarify=True),
             {"style_unsure": []}),
            ("names", request(text="call priya and rajesh about gaurav", names=["Priya", "Rajeev", "Gourav"]),
             {"text": "call Priya and rajesh about Gourav", "style": "default", "style_route": "names"}),
        ]
        for name, body, expected in cases:
            answer = lm_server.rewrite(lm_server.checked(json.dumps(body).encode()))
            for key, value in expected.items():
                self.assertEqual(answer[key], value, name)

    def test_malformed_bodies_are_refused(self):
        for body in [b"not json", b"[]", b'{"text": 3}', b'{"text": "x", "style": "poem"}',
                     b'{"text": "x", "names": "Priya"}', b'{"text": "x", "clarify": "yes"}', b"\xff\xfe"]:
            with self.assertRaises(lm_server.BadRequest, msg=body):
                lm_server.checked(body)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class ServerTest(unittest.TestCase):
    def setUp(self):
        self.port = free_port()
        env = {"PATH": "/usr/bin:/bin", "OLLAMA_HOST": "0.0.0.0:%d" % self.port}
        self.process = subprocess.Popen([sys.executable, "-B", os.path.join(HERE, "lm_server.py"), "serve"], env=env)
        self.addCleanup(self.end_server)  # also when the start below fails
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                    return
            except OSError:
                time.sleep(0.05)
        self.fail("the server did not start")

    def end_server(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def post(self, body, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=5)
        connection.request("POST", "/rewrite", body=body, headers=headers or {})
        reply = connection.getresponse()
        return reply.status, json.loads(reply.read() or b"{}")

    def test_health_rewrite_bounds_and_sigterm(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=5)
        connection.request("GET", "/health")
        self.assertEqual(json.loads(connection.getresponse().read())["status"], "ok")
        status, answer = self.post(json.dumps(request(text="um hello", style="clean")).encode())
        self.assertEqual((status, answer["text"]), (200, "Hello."))
        self.assertEqual(self.post(b"{bad")[0], 400)
        self.assertEqual(self.post(b"x" * (lm_server.MAX_BODY + 1))[0], 413)
        # Only loopback: the host part of OLLAMA_HOST is ignored.
        listening = subprocess.run(["/bin/cat", "/proc/net/tcp"], capture_output=True, text=True).stdout
        self.assertIn("0100007F:%04X" % self.port, listening)
        self.assertNotIn("00000000:%04X" % self.port, listening)
        self.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.process.wait(timeout=5), 0)


def answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def within(seconds, condition):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


class StarterEndTest(unittest.TestCase):
    def test_the_server_ends_when_its_starter_is_killed(self):
        # The starter is killed before it can stop the server, as a crashed program would be.
        port = free_port()
        starter = subprocess.Popen(
            [sys.executable, "-c",
             "import subprocess, sys\n"
             "server = subprocess.Popen([sys.executable, '-B', sys.argv[1], 'serve'])\n"
             "print(server.pid, flush=True)\n"
             "server.wait()\n",
             os.path.join(HERE, "lm_server.py")],
            env={"PATH": "/usr/bin:/bin", "OLLAMA_HOST": "127.0.0.1:%d" % port}, stdout=subprocess.PIPE)
        self.addCleanup(starter.wait)
        self.addCleanup(starter.kill)
        self.addCleanup(starter.stdout.close)
        server = int(starter.stdout.readline())

        def end_server():
            try:
                os.kill(server, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.addCleanup(end_server)  # only when the test fails
        self.assertTrue(within(30, lambda: answers(port)), "the server did not start")
        starter.kill()
        starter.wait()
        self.assertTrue(within(30, lambda: not answers(port)), "the orphaned server still listens")


if __name__ == "__main__":
    unittest.main()
