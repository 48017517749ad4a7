#!/usr/bin/python3
"""Stand-in on-device language-model server.

Run as "lm_server.py serve": listens on 127.0.0.1 only, at the port of
OLLAMA_HOST ("host:port"; the host part is ignored), until SIGTERM.

Its protocol is our own small JSON over HTTP:
  GET  /health   -> {"status": "ok", "model": "stand-in"}
  POST /rewrite  <- {"text": str, "style": "default"|"clean"|"prompt",
                     "write_in": str, "skills_dir": str, "names": [str],
                     "word_packs": [str], "clarify": bool}
                 -> {"text": str, "style": str, "style_applied": bool,
                     "style_unsure": [str], "style_skill": obj|null,
                     "style_log_skill": str, "style_route": str}
Bodies need a Content-Length of at most MAX_BODY bytes; a malformed body,
a wrong type or an unknown style gets 400 with {"error": ...}.

The rewrite is a set of deterministic rules, so every case of the
application's style texts can be reached from spoken words:
  - "clean" tidies: fillers go, the first letter is capitalised and a full
    stop ends the text; the word "verbatim" keeps the text as spoken and
    reports the style as not applied.
  - "prompt": a spoken trigger of a format (the user's skills folder first,
    then the built-in ones beside this server) writes the text in that
    format; "short" or "detailed" sets its length; "someone" and "sometime"
    are details it may have missed. Without a trigger the text is written
    as a general note. "write_in" names the output language.
  - the marker words "mumble" and "garble" come back unsure, unless the
    request answers an ask-again ("clarify").
  - a listed name is corrected: a word equal to it ignoring case, or one
    letter away for names of five letters or more, takes the listed form.
"""

import http.server
import json
import os
import re
import signal
import socketserver
import sys
import threading

MAX_BODY = 65536
MAX_FORMAT_BYTES = 65536
FILLERS = {"um", "uh", "erm", "hmm", "uhh", "umm"}
MARKERS = {"mumble", "garble"}
MISSING = {"someone": "who it is for", "sometime": "the date"}
STYLES = {"default", "clean", "prompt"}
PR_SET_PDEATHSIG = 1
HERE = os.path.dirname(os.path.abspath(__file__))


class BadRequest(Exception):
    pass


def words_of(text):
    return re.findall(r"[\w'-]+", text, re.UNICODE)


def one_letter_apart(a, b):
    if abs(len(a) - len(b)) > 1 or a == b:
        return a == b
    if len(a) == len(b):
        return sum(x != y for x, y in zip(a, b)) == 1
    short, long_ = (a, b) if len(a) < len(b) else (b, a)
    return any(long_[:i] + long_[i + 1:] == short for i in range(len(long_)))


def correct_names(text, names):
    def fix(match):
        word = match.group(0)
        for name in names:
            if " " in name:
                continue
            lower, target = word.lower(), name.lower()
            if lower == target or (len(target) >= 5 and one_letter_apart(lower, target)):
                return name
        return word
    return re.sub(r"[\w'-]+", fix, text, flags=re.UNICODE)


def read_format(path):
    """The front matter of one format file: id, name, label, triggers."""
    try:
        with open(path, "rb") as handle:
            data = handle.read(MAX_FORMAT_BYTES)
    except OSError:
        return None
    lines = data.decode("utf-8", errors="replace").split("\n")
    if not lines or lines[0].strip() != "---":
        return None
    fields = {}
    for line in lines[1:]:
        if line.strip() == "---":
            break
        key, _, value = line.partition(":")
        fields[key.strip()] = value.strip()
    triggers = fields.get("triggers", "").strip()
    if triggers.startswith("[") and triggers.endswith("]"):
        triggers = triggers[1:-1]
    listed = [t.strip().lower() for t in triggers.split(",") if t.strip()]
    if not listed:
        return None
    name = fields.get("name") or fields.get("label") or os.path.basename(path)[:-3]
    return {"id": fields.get("id") or name.lower(), "name": name, "label": fields.get("label") or name,
            "triggers": listed}


def formats(skills_dir):
    folders = [skills_dir] if skills_dir else []
    folders.append(os.path.join(HERE, "skills"))
    found = []
    for folder in folders:
        try:
            entries = sorted(os.listdir(folder))
        except OSError:
            continue
        for entry in entries:
            if entry.endswith(".md"):
                parsed = read_format(os.path.join(folder, entry))
                if parsed:
                    found.append(parsed)
    return found


def find_trigger(text, skills_dir):
    lower = " " + " ".join(w.lower() for w in words_of(text)) + " "
    for candidate in formats(skills_dir):
        for trigger in candidate["triggers"]:
            if " " + trigger + " " in lower:
                return candidate, trigger
    return None, None


def without(text, phrase):
    pattern = r"\b" + r"\s+".join(re.escape(p) for p in phrase.split()) + r"\b"
    return " ".join(re.sub(pattern, " ", text, flags=re.IGNORECASE).split())


def tidy(text):
    kept = [w for w in text.split() if w.lower().strip(",.") not in FILLERS]
    result = " ".join(kept)
    if not result:
        return result
    result = result[0].upper() + result[1:]
    return result if result[-1] in ".!?" else result + "."


def rewrite(request):
    text = request["text"]
    style = request["style"]
    names = request["names"]
    answer = {"style": style, "style_applied": True, "style_unsure": [], "style_skill": None,
              "style_log_skill": "none", "style_route": "names" if style == "default" else style}
    text = correct_names(text, names)
    if not request["clarify"]:
        answer["style_unsure"] = [w for w in words_of(text) if w.lower() in MARKERS][:5]
    if style == "clean":
        if "verbatim" in (w.lower() for w in words_of(text)):
            answer["style_applied"] = False
            answer["style_route"] = "verbatim"
        else:
            text = tidy(text)
    elif style == "prompt":
        skill, trigger = find_trigger(text, request["skills_dir"])
        spoken = [w.lower() for w in words_of(text)]
        length = "short" if "short" in spoken else "detailed" if "detailed" in spoken else "normal"
        missing = [MISSING[w] for w in MISSING if w in spoken]
        body = tidy(without(text, trigger)) if trigger else tidy(text)
        if skill:
            answer["style_skill"] = {"skill": skill["id"], "name": skill["name"], "label": skill["label"],
                                     "length": length, "missing": missing}
            answer["style_log_skill"] = skill["id"]
            answer["style_route"] = "prompt-skill"
            text = skill["label"] + ": " + body
        else:
            answer["style_route"] = "prompt-general"
            text = body
        if request["write_in"]:
            text = "[" + request["write_in"] + "] " + text
    answer["text"] = text
    return answer


def checked(body):
    try:
        request = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        raise BadRequest("the body is not JSON")
    if not isinstance(request, dict):
        raise BadRequest("the body is not an object")
    text = request.get("text")
    if not isinstance(text, str):
        raise BadRequest("text must be a string")
    style = request.get("style", "default")
    if style not in STYLES:
        raise BadRequest("unknown style")
    names = request.get("names", [])
    if not isinstance(names, list) or not all(isinstance(n, str) for n in names):
        raise BadRequest("names must be a list of strings")
    for key in ("write_in", "skills_dir"):
        if not isinstance(request.get(key, ""), str):
            raise BadRequest("%s must be a string" % key)
    if not isinstance(request.get("clarify", False), bool):
        raise BadRequest("clarify must be a Boolean")
    return {"text": text, "style": style, "names": names, "write_in": request.get("write_in", ""),
            "skills_dir": request.get("skills_dir", ""), "clarify": request.get("clarify", False)}


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "stand-in-lm/1"
    timeout = 10

    def answer(self, status, obj):
        data = json.dumps(obj, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/health":
            return self.answer(200, {"status": "ok", "model": "stand-in"})
        self.answer(404, {"error": "not found"})

    def do_POST(self):
        if self.path != "/rewrite":
            return self.answer(404, {"error": "not found"})
        length = self.headers.get("Content-Length")
        if length is None or not length.isdigit():
            return self.answer(411, {"error": "a Content-Length is needed"})
        if int(length) > MAX_BODY:
            return self.answer(413, {"error": "the body is too large"})
        body = self.rfile.read(int(length))
        try:
            request = checked(body)
        except BadRequest as error:
            return self.answer(400, {"error": str(error)})
        self.answer(200, rewrite(request))

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def port_of(host):
    try:
        port = int(host.rsplit(":", 1)[-1])
    except ValueError:
        return None
    return port if 0 < port < 65536 else None


def end_with_parent():
    """Asks for SIGTERM when the process that started this one ends, however
    it ends: a starter that crashed or was killed never stops its server, and
    an orphan would hold the port for good. False when the starter is gone."""
    parent = os.getppid()
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    except (OSError, AttributeError):
        pass
    return parent != 1 and os.getppid() == parent


def main(argv):
    if len(argv) < 2 or argv[1] != "serve":
        print("usage: lm_server.py serve", file=sys.stderr)
        return 2
    port = port_of(os.environ.get("OLLAMA_HOST", "127.0.0.1:11434"))
    if port is None:
        print("OLLAMA_HOST has no usable port", file=sys.stderr)
        return 2
    server = Server(("127.0.0.1", port), Handler)

    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if not end_with_parent():
        server.server_close()
        return 0
    server.serve_forever(poll_interval=0.1)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
