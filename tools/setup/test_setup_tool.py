"""The stand-in setup tool end to end in a temporary repository and data folder."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_mirror  # noqa: E402


class SetupToolTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.repo = tempfile.mkdtemp()
        make_mirror.main(cls.repo)
        shutil.copytree(os.path.join(HERE, "setup"), os.path.join(cls.repo, "setup"), dirs_exist_ok=True)
        shutil.copytree(os.path.join(HERE, "..", "llm-server"), os.path.join(cls.repo, "llm-server"),
                        ignore=shutil.ignore_patterns("test_*", "CMakeLists.txt", "__pycache__"))
        shutil.copytree(os.path.join(HERE, "..", "llm-server", "skills"),
                        os.path.join(cls.repo, "engine", "assets", "skills"))
        os.makedirs(os.path.join(cls.repo, "mac"))
        open(os.path.join(cls.repo, "mac", "worker_bridge.py"), "w").close()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.repo)

    def setUp(self):
        self.data = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.data)

    def run_tool(self, *args, env=None):
        environment = {"PATH": "/usr/bin:/bin", "PYTHONDONTWRITEBYTECODE": "1"}
        environment.update(env or {})
        done = subprocess.run(["/usr/bin/python3", "-B", "-m", "setup.vemovantle_setup", args[0], "--json",
                               "--data-dir", self.data, "--repo", self.repo] + list(args[1:]),
                              cwd=self.repo, env=environment, capture_output=True, timeout=60)
        events = []
        for line in done.stdout.decode("utf-8", "replace").splitlines():
            try:
                events.append(json.loads(line))
            except ValueError:
                pass
        return done.returncode, events, done.stdout.decode("utf-8", "replace")

    def fault(self, command, **fault):
        with open(os.path.join(self.data, "setup-fault.json"), "w") as handle:
            json.dump({command: fault}, handle)

    def test_a_full_install_then_a_healthy_doctor(self):
        app = os.path.join(self.data, "mac-app.json")
        self.assertEqual(self.run_tool("check")[0], 0)
        status, events, _ = self.run_tool("models", "--edition", "lite")
        self.assertEqual((status, events[-1]["step"]), (2, "license"))
        self.assertEqual(self.run_tool("env", "--edition", "lite")[0], 0)
        status, events, _ = self.run_tool("models", "--edition", "lite", "--accept-license")
        self.assertEqual(status, 0)
        self.assertTrue(any(e["detail"].startswith("hashing") for e in events))
        progress = [e for e in events if e["status"] == "progress" and "data" in e]
        self.assertEqual(progress[-1]["data"]["done_bytes"], progress[-1]["data"]["total_bytes"])
        self.assertEqual(self.run_tool("config", "--edition", "lite", "--app-config", app, "--no-punctuation")[0], 0)
        self.assertEqual(os.stat(app).st_mode & 0o777, 0o600)
        self.assertEqual(self.run_tool("doctor", "--quick", "--app-config", app)[0], 0)
        os.remove(os.path.join(self.data, "envs", "asr", "bin", "python"))
        status, events, _ = self.run_tool("doctor", "--quick", "--app-config", app)
        self.assertEqual((status, events[-1]["status"]), (1, "error"))
        self.assertIn("interpreter", events[-1]["detail"])

    def test_a_download_resumes_from_its_part_file(self):
        target = os.path.join(self.data, "models", "lite")
        os.makedirs(target)
        source = os.path.join(self.repo, "mirror", "lite", "model.bin")
        with open(source, "rb") as handle:
            head = handle.read(1_000_000)
        with open(os.path.join(target, "model.bin.part"), "wb") as handle:
            handle.write(head)
        status, events, _ = self.run_tool("models", "--edition", "lite", "--accept-license")
        self.assertEqual(status, 0)
        first = next(e for e in events if "model.bin:" in e["detail"])
        self.assertGreater(first["data"]["done_bytes"], 1_000_000)
        with open(os.path.join(target, "model.bin"), "rb") as handle:
            self.assertEqual(handle.read()[:1_000_000], head)

    def test_lite_packs_come_with_the_languages_already_installed(self):
        # The application names every installed language; Tamil is in the base model.
        status, events, _ = self.run_tool("models", "--edition", "lite", "--lite-languages", "ta,hi",
                                          "--accept-license")
        self.assertEqual(status, 0, events[-1])
        self.assertTrue(os.path.isfile(os.path.join(self.data, "models", "lite-packs", "hi", "pack.bin")))
        self.assertTrue(os.path.isfile(os.path.join(self.data, "models", "lite", "model.bin")))
        status, events, _ = self.run_tool("models", "--edition", "lite", "--lite-languages", "ta,xx",
                                          "--accept-license")
        self.assertEqual((status, events[-1]["detail"]), (1, "no Lite pack for language xx"))

    def test_config_refuses_a_different_engine_document_unless_forced(self):
        with open(os.path.join(self.data, "engine.json"), "w") as handle:
            json.dump({"backend": "flex", "custom": 1}, handle)
        status, events, _ = self.run_tool("config", "--edition", "lite", "--no-punctuation")
        self.assertEqual(status, 1)
        self.assertIn("already exists with different content", events[-1]["detail"])
        self.assertEqual(self.run_tool("config", "--edition", "lite", "--no-punctuation", "--force")[0], 0)
        self.assertTrue(os.path.exists(os.path.join(self.data, "engine.json.bak")))
        with open(os.path.join(self.data, "engine.json")) as handle:
            self.assertEqual(json.load(handle)["custom"], 1)

    def test_faults(self):
        self.fault("check", mode="fail", detail="no space left", status=4)
        status, events, _ = self.run_tool("check")
        self.assertEqual((status, events[-1]["detail"]), (4, "no space left"))
        self.fault("models", mode="signal", signal=2)
        self.assertEqual(self.run_tool("models", "--accept-license")[0], -2)

    def test_the_token_never_reaches_the_log(self):
        token = "hf_secretvalue123"
        self.fault("models", mode="echo_token")
        _, _, text = self.run_tool("models", "--edition", "pro", "--source", "vuduva", "--accept-license",
                                   env={"HF_TOKEN": token})
        self.assertIn(token, text)  # the careless tool prints it; the application masks it
        with open(os.path.join(self.data, "setup.log")) as handle:
            self.assertNotIn(token, handle.read())

    def test_gemma_install_status_and_remove(self):
        with open(os.path.join(self.data, "engine.json"), "w") as handle:
            json.dump({"backend": "lite", "keep": True}, handle)
        self.assertEqual(self.run_tool("gemma", "--action", "install")[0], 0)
        with open(os.path.join(self.data, "engine.json")) as handle:
            document = json.load(handle)
        self.assertTrue(document["keep"])
        self.assertTrue(document["gemma"]["managed"])
        self.assertTrue(document["gemma"]["endpoint"].startswith("http://127.0.0.1:"))
        runtime = document["gemma"]["runtime"]
        self.assertEqual(os.stat(runtime).st_mode & 0o777, 0o700, "a private executable the app may run")
        with open(runtime) as handle:
            self.assertIn("/rewrite", handle.read(), "the stand-in server, not a placeholder")
        self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(runtime), "skills", "letter.md")))
        _, events, _ = self.run_tool("gemma", "--action", "status")
        self.assertTrue(events[-1]["data"]["installed"])
        self.assertEqual(self.run_tool("gemma", "--action", "remove")[0], 0)
        _, events, _ = self.run_tool("gemma", "--action", "status")
        self.assertEqual((events[-1]["data"]["installed"], events[-1]["data"]["model_present"]), (False, True))


if __name__ == "__main__":
    unittest.main()
