"""Stand-in setup tool: installs the stand-in engine and its model files from
the local mirror beside it, speaking the JSON event lines the application
reads (one object per line on standard output).

Commands: check, env, models, config, doctor, gemma. A fault file named
"setup-fault.json" in the data folder makes a command misbehave on purpose:
{"<command>": {"mode": "fail" | "stall" | "signal" | "grandchild" |
"bad_lines" | "echo_token", ...}}."""
import argparse
import hashlib
import json
import os
import platform
import shutil
import signal
import socket
import subprocess
import sys
import time

LOG_LIMIT = 256 * 1024
CHUNK = 256 * 1024
GB = 1_000_000_000
MB = 1_000_000

TOKEN = os.environ.get("HF_TOKEN", "")


def mask(text):
    return text.replace(TOKEN, "[token]") if TOKEN else text


class Output:
    def __init__(self, data_dir):
        self.log_path = os.path.join(data_dir, "setup.log") if data_dir else None

    def log(self, text):
        if not self.log_path:
            return
        try:
            os.makedirs(os.path.dirname(self.log_path), exist_ok=True)
            if os.path.exists(self.log_path) and os.path.getsize(self.log_path) > LOG_LIMIT:
                with open(self.log_path, "rb") as handle:
                    handle.seek(-LOG_LIMIT // 2, os.SEEK_END)
                    kept = handle.read()
                with open(self.log_path, "wb") as handle:
                    handle.write(kept)
            with open(self.log_path, "a", encoding="utf-8") as handle:
                handle.write(time.strftime("%Y-%m-%dT%H:%M:%S ") + mask(text) + "\n")
        except OSError:
            pass

    def event(self, step, status, detail="", pct=None, level=None, data=None):
        line = {"step": step, "status": status, "pct": pct, "detail": detail}
        if level:
            line["level"] = level
        if data is not None:
            line["data"] = data
        text = json.dumps(line)
        self.log(text)
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


class Failure(Exception):
    def __init__(self, step, detail, status=1):
        super().__init__(detail)
        self.step = step
        self.detail = detail
        self.status = status


def read_json(path):
    try:
        with open(path, encoding="utf-8") as handle:
            value = json.load(handle)
        return value if isinstance(value, dict) else None
    except (OSError, ValueError):
        return None


def write_private(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".tmp"
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as handle:
        handle.write(text)
    os.chmod(temporary, 0o600)
    os.replace(temporary, path)


def memory_bytes():
    try:
        with open("/proc/meminfo", encoding="ascii") as handle:
            for line in handle:
                if line.startswith("MemTotal:"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError):
        pass
    return 0


def existing_parent(path):
    while path and not os.path.exists(path):
        parent = os.path.dirname(path)
        if parent == path:
            break
        path = parent
    return path or "/"


class Tool:
    def __init__(self, args):
        self.args = args
        self.data = args.data_dir
        self.repo = args.repo
        self.out = Output(self.data)
        self.pro_manifest = read_json(os.path.join(self.repo, "setup", "mirror-manifest.json")) or {}
        self.lite_manifest = read_json(os.path.join(self.repo, "engine", "roveri-duzi-manifest.json")) or {}
        self.fault = (read_json(os.path.join(self.data, "setup-fault.json")) or {}).get(args.command) or {}

    # ---- facts ----
    def is_arm(self):
        if "arm64" in self.fault:
            return bool(self.fault["arm64"])
        return platform.machine() in ("aarch64", "arm64")

    def ram_gb(self):
        if "ram_gb" in self.fault:
            return float(self.fault["ram_gb"])
        return memory_bytes() / (1 << 30)

    def pro_available(self):
        if "pro_available" in self.fault:
            return bool(self.fault["pro_available"])
        # The speech engine runs on any processor this program is built for:
        # Pro asks only for the memory its model needs.
        return self.ram_gb() >= 8

    def edition(self):
        if self.args.edition in ("pro", "lite"):
            return self.args.edition
        return "pro" if self.pro_available() else "lite"

    def model_key(self, edition=None):
        return "flex" if (edition or self.edition()) == "pro" else "lite"

    def model_files(self, key):
        if key == "flex":
            return dict(self.pro_manifest.get("files") or {})
        if key == "vuduva":
            return dict(self.pro_manifest.get("vuduva_files") or {})
        if key == "cadence":
            return dict(self.pro_manifest.get("punctuation_files") or {})
        if key == "gemma":
            return dict(self.pro_manifest.get("gemma_files") or {})
        if key == "lite":
            files = dict(self.lite_manifest.get("files") or {})
            files.update(self.lite_manifest.get("license_files") or {})
            return files
        if key.startswith("lite-packs/"):
            return dict((self.lite_manifest.get("packs") or {}).get(key.split("/", 1)[1]) or {})
        return {}

    def sizes_ok(self, key, folder=None):
        files = self.model_files(key)
        folder = folder or os.path.join(self.data, "models", key)
        if not files:
            return False
        for name, entry in files.items():
            path = os.path.join(folder, name)
            if not os.path.isfile(path) or os.path.getsize(path) != entry.get("bytes"):
                return False
        return True

    def download_bytes(self, key):
        return sum(entry.get("bytes", 0) for entry in self.model_files(key).values())

    # ---- faults ----
    def apply_fault(self):
        mode = self.fault.get("mode")
        if not mode:
            return
        if self.fault.get("ignore_term"):
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
        if mode == "fail":
            raise Failure(self.args.command, self.fault.get("detail", ""), int(self.fault.get("status", 1)))
        if mode == "stall":
            while True:
                time.sleep(1)
        if mode == "signal":
            number = int(self.fault.get("signal", 9))
            signal.signal(number, signal.SIG_DFL)
            os.kill(os.getpid(), number)
            time.sleep(5)
        if mode == "grandchild":
            subprocess.Popen(["/bin/sleep", str(self.fault.get("seconds", 30))],
                             start_new_session=bool(self.fault.get("escape")))
            os._exit(int(self.fault.get("status", 0)))
        if mode == "bad_lines":
            out = sys.stdout.buffer
            out.write(b"plain text on the way\n")
            out.write(b"\xff\xfe not utf-8 \xc3\n")
            out.write(b'{"step": "x", "status": "ok"}\r\n')
            out.write(b'{"step": "x", "status": "progress", "pct": 1e999}\n')
            out.write(b'{"step": "models.flex", "status": "progress", "data": {"done_bytes": 1e30, '
                      b'"total_bytes": -5, "mb_per_s": "fast"}}\n')
            out.write(b"[1, 2, 3]\n")
            out.write(b"y" * (int(self.fault.get("long_bytes", 1_500_000))) + b"\n")
            out.flush()
        if mode == "echo_token" and TOKEN:
            # What a careless tool does: the application must hide it.
            sys.stdout.write("debug: using token %s\n" % TOKEN)
            self.out.event(self.args.command + ".auth", "error", "token %s was refused" % TOKEN)
            sys.stdout.flush()

    # ---- commands ----
    def check(self):
        out = self.out
        arm = self.is_arm()
        out.event("check", "start", "checking this machine")
        out.event("check.platform", "ok", "%s %s" % (platform.system(), platform.machine()))
        ram = self.ram_gb()
        ram_ok = ram >= 4
        out.event("check.ram", "ok" if ram_ok else "progress", "%.0f GB" % ram, level=None if ram_ok else "warn")
        free = shutil.disk_usage(existing_parent(self.data)).free / GB
        edition = self.edition()
        key = self.model_key(edition)
        need = max(1.0, (self.download_bytes(key) * 3) / GB)
        disk_ok = free >= need
        out.event("check.disk", "ok" if disk_ok else "error", "%.1f GB free, need %.1f GB" % (free, need))
        present = {k: self.sizes_ok(k) for k in ("flex", "lite")}
        for model in ("flex", "lite"):
            size = self.download_bytes(model) / GB
            action = "present" if present[model] else "install"
            out.event("check.plan", "ok", "models/%s: %s (~%.2f GB download, ~%.2f GB disk)" % (model, action, size, size))
        pro_ok = self.pro_available()
        editions = [
            {"id": "pro", "summary": "Best accuracy for Indian languages and English.", "available": pro_ok,
             "best_fit": pro_ok, "reason": "" if pro_ok else "Needs 8 GB of memory.",
             "download_gb": self.download_bytes("flex") / GB,
             "punctuation_download_gb": self.download_bytes("cadence") / GB},
            {"id": "lite", "summary": "Small and quick on any machine.", "available": True, "best_fit": not pro_ok,
             "reason": "", "download_gb": self.download_bytes("lite") / GB,
             "punctuation_download_gb": self.download_bytes("cadence") / GB},
        ]
        problems = []
        if not disk_ok:
            problems.append("free disk %.1f GB < needed %.1f GB" % (free, need))
        data = {
            "platform": {"supported": True, "arm64": arm, "machine": platform.machine()},
            "ram": {"gb": round(ram, 1), "ok": ram_ok},
            "disk": {"free_gb": round(free, 1), "need_gb": round(need, 1), "ok": disk_ok},
            "data_dir": {"path": self.data, "models": {k: {"sizes_ok": v} for k, v in present.items()}},
            "editions": {"editions": editions, "why": "Pro needs 8 GB of memory.",
                         "punctuation": {"download_gb": self.download_bytes("cadence") / GB}},
            "edition": edition,
            "models": {"flex": {"download_bytes": self.download_bytes(key), "mirror_source": "local-mirror"}},
            "problems": problems,
        }
        if not disk_ok:
            raise Failure("check", problems[0])
        out.event("check", "ok", "done", pct=100, data=data)

    def license_event(self, edition):
        if edition == "lite":
            manifest = self.lite_manifest
            detail = "\n".join([
                "- The Lite speech model is released under the Apache License 2.0 by Udgam Labs.",
                "- Keep the LICENSE and NOTICE files and the credit line when you share it."])
            data = {"attribution": manifest.get("attribution", ""), "files": ["LICENSE", "NOTICE"],
                    "download_bytes": self.download_bytes("lite")}
        else:
            manifest = self.pro_manifest
            licence = manifest.get("license") or {}
            detail = "\n".join("- " + point for point in licence.get("summary") or [])
            data = {"attribution": manifest.get("attribution", ""), "url": licence.get("url", ""),
                    "files": licence.get("files") or [], "download_bytes": self.download_bytes("flex")}
        self.out.event("license", "start", detail, data=data)

    def copy_model(self, step, source_key, target, files):
        source = os.path.join(self.repo, "mirror", source_key)
        os.makedirs(target, exist_ok=True)
        total = sum(entry["bytes"] for entry in files.values())
        done_before = 0
        started = time.monotonic()
        copied = 0
        for name, entry in sorted(files.items()):
            final = os.path.join(target, name)
            if os.path.isfile(final) and os.path.getsize(final) == entry["bytes"]:
                done_before += entry["bytes"]
                continue
            part = final + ".part"
            have = os.path.getsize(part) if os.path.isfile(part) else 0
            if have > entry["bytes"]:
                os.remove(part)
                have = 0
            with open(os.path.join(source, name), "rb") as reader, open(part, "ab") as writer:
                reader.seek(have)
                while True:
                    chunk = reader.read(CHUNK)
                    if not chunk:
                        break
                    writer.write(chunk)
                    writer.flush()
                    have += len(chunk)
                    copied += len(chunk)
                    time.sleep(float(self.fault.get("chunk_delay", 0.01)))
                    done = done_before + have
                    speed = copied / MB / max(time.monotonic() - started, 1e-3)
                    self.out.event(step, "progress",
                                   "downloading %s: %.1f / %.1f MB, %.1f MB/s" % (name, done / MB, total / MB, speed),
                                   pct=round(done * 100.0 / total, 1),
                                   data={"done_bytes": done, "total_bytes": total, "mb_per_s": round(speed, 2)})
            self.out.event(step, "progress", "hashing %s" % name)
            digest = hashlib.sha256()
            with open(part, "rb") as handle:
                for block in iter(lambda: handle.read(1 << 20), b""):
                    digest.update(block)
            if digest.hexdigest() != entry.get("sha256"):
                os.remove(part)
                raise Failure(step, "checksum mismatch for %s; the file was removed, press Retry" % name)
            os.replace(part, final)
            done_before += entry["bytes"]
        self.out.event(step, "ok", "%s ready" % os.path.basename(target))

    def models(self):
        edition = self.edition()
        if not self.args.accept_license:
            self.license_event(edition)
            return 2
        self.out.event("models", "start", "installing model files")
        if self.args.lite_languages:
            for language in [l for l in self.args.lite_languages.split(",") if l]:
                key = "lite-packs/" + language
                files = self.model_files(key)
                if not files and language in (self.lite_manifest.get("languages") or {}):
                    # Carried by the base Lite model (Tamil): only that has to be on disk.
                    self.copy_model("models.lite", "lite", os.path.join(self.data, "models", "lite"),
                                    self.model_files("lite"))
                    continue
                if not files:
                    raise Failure("models", "no Lite pack for language %s" % language)
                self.copy_model("models.lite-" + language, key, os.path.join(self.data, "models", key), files)
            self.out.event("models", "ok", "language packs installed")
            return 0
        key = self.model_key(edition)
        if self.args.source == "vuduva" and edition != "lite":
            if not TOKEN:
                raise Failure("models", "401 Unauthorized: a Hugging Face token is needed for the direct download")
            self.copy_model("models.flex", "vuduva/flex", os.path.join(self.data, "models", "flex"),
                            self.model_files("vuduva"))
        else:
            self.copy_model("models." + key, key, os.path.join(self.data, "models", key), self.model_files(key))
        if self.args.punctuation:
            self.copy_model("models.cadence", "cadence", os.path.join(self.data, "models", "cadence"),
                            self.model_files("cadence"))
        self.out.event("models", "ok", "model files ready")
        return 0

    def link_python(self, name):
        folder = os.path.join(self.data, "envs", name, "bin")
        os.makedirs(folder, exist_ok=True)
        link = os.path.join(folder, "python")
        if os.path.islink(link) or os.path.exists(link):
            os.remove(link)
        os.symlink("/usr/bin/python3", link)

    def env(self):
        self.out.event("env", "start", "preparing the engine environment")
        self.link_python("asr")
        self.out.event("env.asr", "ok", "interpreter linked")
        if self.args.punctuation:
            self.link_python("punct")
            self.out.event("env.punct", "ok", "punctuation env ready")
        else:
            self.out.event("env.punct", "ok", "punctuation env not requested", level="skip")
        self.out.event("env", "ok", "engine environment ready")

    def engine_document(self):
        edition = self.edition()
        if edition == "lite":
            languages = ["ta"] + sorted(os.listdir(os.path.join(self.data, "models", "lite-packs"))) \
                if os.path.isdir(os.path.join(self.data, "models", "lite-packs")) else ["ta"]
            return {"backend": "roveri-duzi", "languages": languages, "default_language": "ta",
                    "punctuation": bool(self.args.punctuation)}
        return {"backend": "flex", "languages": ["en", "hi", "ta", "bn"], "default_language": "en",
                "punctuation": bool(self.args.punctuation)}

    def config(self):
        self.out.event("config", "start", "writing the engine configuration")
        path = os.path.join(self.data, "engine.json")
        wanted = self.engine_document()
        existing = read_json(path) if os.path.exists(path) else None
        if os.path.exists(path) and existing is not None:
            kept = {k: v for k, v in existing.items() if k not in wanted}
            merged = dict(kept, **wanted)
            if merged != existing and not self.args.force:
                raise Failure("config", "%s already exists with different content; run again with --force to "
                                        "replace it" % path)
            if merged != existing:
                shutil.copyfile(path, path + ".bak")
            wanted = merged
        elif os.path.exists(path) and not self.args.force:
            raise Failure("config", "%s already exists with different content; run again with --force to "
                                    "replace it" % path)
        write_private(path, json.dumps(wanted, indent=2, sort_keys=True) + "\n")
        app = {"project_root": self.repo, "python": os.path.join(self.data, "envs", "asr", "bin", "python"),
               "worker_entry": os.path.join(self.repo, "mac", "worker_bridge.py"), "engine_config": path,
               "supports_mode": True, "supports_legacy_profiles": False}
        if self.args.app_config:
            write_private(self.args.app_config, json.dumps(app, indent=2) + "\n")
        self.out.event("config", "ok", "configuration written")

    def doctor(self):
        problems = []
        engine = read_json(os.path.join(self.data, "engine.json"))
        if engine is None:
            problems.append("engine.json is missing or unreadable")
        app_path = self.args.app_config or os.path.join(self.data, "mac-app.json")
        app = read_json(app_path)
        if app is None:
            problems.append("mac-app.json is missing or unreadable")
        python = os.path.join(self.data, "envs", "asr", "bin", "python")
        if not os.access(python, os.X_OK):
            problems.append("the engine interpreter is missing (%s)" % python)
        worker = (app or {}).get("worker_entry") or os.path.join(self.repo, "mac", "worker_bridge.py")
        if not os.path.isfile(worker):
            problems.append("the engine worker is missing")
        if engine is not None:
            key = "lite" if engine.get("backend") in ("roveri-duzi", "lite") else "flex"
            if not self.sizes_ok(key) and not (key == "flex" and self.sizes_ok("vuduva", os.path.join(self.data, "models", "flex"))):
                problems.append("model files of %s are missing or incomplete" % key)
        for problem in problems:
            self.out.event("doctor.item", "error", problem)
        if problems:
            self.out.event("doctor", "error", problems[0])
            return 1
        self.out.event("doctor", "ok", "engine healthy")
        return 0

    def install_server(self, server):
        """The runtime: the stand-in model server, private to the user (0700),
        with the built-in formats beside it."""
        folder = os.path.dirname(server)
        os.makedirs(folder, mode=0o700, exist_ok=True)
        os.chmod(folder, 0o700)
        source = os.path.join(self.repo, "llm-server")
        part = server + ".part"
        shutil.copyfile(os.path.join(source, "lm_server.py"), part)
        os.chmod(part, 0o700)
        os.replace(part, server)
        skills = os.path.join(folder, "skills")
        shutil.rmtree(skills, ignore_errors=True)
        shutil.copytree(os.path.join(self.repo, "engine", "assets", "skills"), skills)
        self.out.event("gemma.runtime", "ok", "runtime ready", pct=100)

    def gemma(self):
        action = self.args.action or "status"
        path = os.path.join(self.data, "engine.json")
        document = read_json(path) or {}
        model = os.path.join(self.data, "models", "gemma")
        server = os.path.join(self.data, "gemma", "lm_server.py")
        if action == "status":
            data = {"installed": "gemma" in document, "model_present": self.sizes_ok("gemma", model),
                    "supported": True}
            self.out.event("gemma", "ok", "status", data=data)
            return 0
        if action == "install":
            self.out.event("gemma", "start", "installing the on-device model")
            self.install_server(server)
            self.copy_model("gemma.model", "gemma", model, self.model_files("gemma"))
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                port = probe.getsockname()[1]
            document["gemma"] = {"endpoint": "http://127.0.0.1:%d" % port, "managed": True,
                                 "runtime": server, "model": os.path.join(model, "gemma.gguf")}
            write_private(path, json.dumps(document, indent=2, sort_keys=True) + "\n")
            self.out.event("gemma", "ok", "on-device model installed")
            return 0
        if action == "remove":
            document.pop("gemma", None)
            write_private(path, json.dumps(document, indent=2, sort_keys=True) + "\n")
            self.out.event("gemma", "ok", "on-device model removed; its files are kept")
            return 0
        raise Failure("gemma", "unknown action %s" % action, 2)


def parse(argv):
    parser = argparse.ArgumentParser(prog="setup.vemovantle_setup")
    parser.add_argument("command", choices=["check", "env", "models", "config", "doctor", "gemma"])
    parser.add_argument("--json", action="store_true")
    parser.add_argument("--data-dir", required=True)
    parser.add_argument("--repo", required=True)
    parser.add_argument("--edition")
    parser.add_argument("--punctuation", action="store_true")
    parser.add_argument("--no-punctuation", action="store_true")
    parser.add_argument("--accept-license", action="store_true")
    parser.add_argument("--source")
    parser.add_argument("--app-config")
    parser.add_argument("--force", action="store_true")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--lite-languages")
    parser.add_argument("--action", choices=["status", "install", "remove"])
    return parser.parse_args(argv)


def main(argv):
    args = parse(argv)
    tool = Tool(args)
    tool.out.log("run %s" % " ".join(mask(a) for a in argv))
    try:
        tool.apply_fault()
        status = getattr(tool, args.command)()
        return status or 0
    except Failure as failure:
        tool.out.event(failure.step, "error", mask(failure.detail))
        return failure.status
    except OSError as error:
        tool.out.event(args.command, "error", mask(str(error)))
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
