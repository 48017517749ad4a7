#!/usr/bin/python3
"""Stand-in for the product site's update feed, for tests only.

Serves HTTPS on 127.0.0.1 with certificates made at start in the given folder
(a test CA, a leaf for the site, its subdomains and one outside host, and a
leaf for an unrelated host on a second port). What a request gets is read
from "<folder>/scenario.json" at every request, so a test changes it between
cases. Every request is appended to "<folder>/requests.jsonl".

Prints one JSON line when ready: {"port", "wrong_port", "ca"}. Stops when its
standard input closes, or after --lifetime seconds at the latest.

Scenario kinds (on the feed path; other paths always get "body"):
  body      status, content_type, body
  redirect  location (a 302), e.g. off-site, plain http or the feed itself
  huge      bytes: a body of that many bytes with its length announced
  endless   a body without length that never ends (until the client stops)
  stall     the head, then nothing for `seconds`
"""

import argparse
import json
import os
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FEED_PATH = "/tavrin/latest.json"
CHUNK = b"x" * 16384


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_leaf(folder, name, hosts):
    key = os.path.join(folder, name + ".key")
    csr = os.path.join(folder, name + ".csr")
    pem = os.path.join(folder, name + ".pem")
    ext = os.path.join(folder, name + ".ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=" + ",".join("DNS:" + h for h in hosts) + "\n")
        f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run("openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", key, "-out", csr, "-subj", "/CN=" + hosts[0])
    run("openssl", "x509", "-req", "-in", csr, "-CA", os.path.join(folder, "ca.pem"),
        "-CAkey", os.path.join(folder, "ca.key"), "-CAcreateserial", "-out", pem, "-days", "2",
        "-extfile", ext)
    return pem, key


def make_certificates(folder, site, other):
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", os.path.join(folder, "ca.key"), "-out", os.path.join(folder, "ca.pem"), "-days", "2",
        "-subj", "/CN=Tavrin Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    right = make_leaf(folder, "site", [site, "*." + site, other])
    wrong = make_leaf(folder, "wrong", ["unrelated.test"])
    return right, wrong


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    folder = "."

    def log_message(self, *args):
        pass

    def scenario(self):
        try:
            with open(os.path.join(self.folder, "scenario.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {"kind": "body", "status": 404, "body": "no scenario"}

    def record(self):
        line = json.dumps({"path": self.path, "method": self.command, "headers": list(self.headers.items())})
        with open(os.path.join(self.folder, "requests.jsonl"), "a") as f:
            f.write(line + "\n")

    def head(self, status, headers):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()

    def do_GET(self):
        self.record()
        scene = self.scenario()
        kind = scene.get("kind", "body") if self.path == FEED_PATH else "body"
        try:
            getattr(self, "serve_" + kind)(scene)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, TimeoutError):
            pass
        self.close_connection = True

    def serve_body(self, scene):
        body = scene.get("body", "").encode("utf-8")
        self.head(scene.get("status", 200), [("Content-Type", scene.get("content_type", "application/json")),
                                             ("Content-Length", str(len(body))), ("Connection", "close")])
        self.wfile.write(body)

    def serve_redirect(self, scene):
        self.head(302, [("Location", scene["location"]), ("Content-Length", "0"), ("Connection", "close")])

    def serve_huge(self, scene):
        left = int(scene.get("bytes", 10 * 1024 * 1024))
        self.head(200, [("Content-Type", "application/json"), ("Content-Length", str(left)),
                        ("Connection", "close")])
        while left > 0:
            piece = CHUNK[:min(left, len(CHUNK))]
            self.wfile.write(piece)
            left -= len(piece)

    def serve_endless(self, scene):
        self.head(200, [("Content-Type", "application/json"), ("Connection", "close")])
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            self.wfile.write(CHUNK)

    def serve_stall(self, scene):
        self.head(200, [("Content-Type", "application/json"), ("Content-Length", "100"), ("Connection", "close")])
        self.wfile.flush()
        time.sleep(float(scene.get("seconds", 10)))


def serve(certificate, handler):
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(*certificate)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--site", required=True)
    parser.add_argument("--other", required=True)
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()

    right, wrong = make_certificates(args.dir, args.site, args.other)
    handler = type("FeedHandler", (Handler,), {"folder": args.dir})
    site = serve(right, handler)
    unrelated = serve(wrong, handler)
    print(json.dumps({"port": site.server_address[1], "wrong_port": unrelated.server_address[1],
                      "ca": os.path.join(args.dir, "ca.pem")}), flush=True)

    stop = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    stop.wait(args.lifetime)


if __name__ == "__main__":
    main()
