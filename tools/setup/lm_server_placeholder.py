#!/usr/bin/env python3
"""Placeholder for the on-device language-model server: answers every HTTP
request with 503 until the real stand-in server replaces it."""
import http.server
import os
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(503)
        self.end_headers()

    do_POST = do_GET

    def log_message(self, *args):
        pass


if __name__ == "__main__":
    port = int(os.environ.get("OLLAMA_HOST", "127.0.0.1:11434").rsplit(":", 1)[-1])
    if len(sys.argv) > 1 and sys.argv[1] == "serve":
        http.server.HTTPServer(("127.0.0.1", port), Handler).serve_forever()
