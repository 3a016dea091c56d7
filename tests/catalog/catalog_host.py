#!/usr/bin/env python3
"""A scriptable HTTPS catalogue host for the tests, on 127.0.0.1.

    catalog_host.py --cert C --key K --routes ROUTES.json --log LOG.jsonl
                    [--max-seconds S] [--max-requests N]

Listens on a free port and prints it, then a line feed, on standard output.
Stops when standard input reaches its end (the test went away), after
--max-seconds, or once --max-requests requests have been answered.

ROUTES.json is read again for every request, so a test can change the
answers while the host runs (write a new file and rename it over the old
one). It maps a path (with its query, or without it) to one answer or to a
list of answers; the n-th request for a path gets the n-th answer, and the
last one repeats. An answer is an object:

    status        HTTP status (200)
    headers       extra header fields, an object
    body          text (UTF-8), or body_b64 (base64), or body_file (a path),
                  or body_size (that many bytes of a fixed pattern)
    length        "auto" (Content-Length of the real body; the default),
                  a number (declared Content-Length, which may lie), "none"
                  (no Content-Length: the body ends when the connection
                  closes) or "chunked"
    chunk         bytes per write (65536)
    delay         seconds to wait between two writes (0)
    delay_head    seconds to wait before the head is sent (0)
    stall_after   after that many body bytes, send nothing more and keep the
                  connection open until the client leaves or the host stops
    trailer       with "chunked": one trailer field sent after the last chunk

Every request appends one JSON line to LOG.jsonl: {"path", "headers"}.
"""

import argparse
import base64
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STOP = threading.Event()


def pattern_bytes(size):
    block = bytes(range(256)) * 256
    out = bytearray()
    while len(out) < size:
        out += block[: size - len(out)]
    return bytes(out)


class Host(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, args, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.args = args
        self.context = context
        self.lock = threading.Lock()
        self.counts = {}
        self.answered = 0

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the request's own thread, so that one
        # client that never finishes its handshake does not block the others.
        try:
            request.settimeout(30)
            tls = self.context.wrap_socket(request, server_side=True)
            tls.settimeout(None)
        except (OSError, ssl.SSLError):
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass

    def next_answer(self, raw_path):
        try:
            with open(self.args.routes, "r", encoding="utf-8") as f:
                routes = json.load(f)
        except (OSError, ValueError):
            routes = {}
        key = raw_path if raw_path in routes else raw_path.split("?", 1)[0]
        answers = routes.get(key)
        if answers is None:
            return {"status": 404, "body": "not found"}
        if isinstance(answers, dict):
            answers = [answers]
        # Counted per path and list of answers: a new list starts again.
        counter = key + "\0" + json.dumps(answers, sort_keys=True)
        with self.lock:
            n = self.counts.get(counter, 0)
            self.counts[counter] = n + 1
        return answers[min(n, len(answers) - 1)]

    def record(self, path, headers):
        line = json.dumps({"path": path, "headers": headers}) + "\n"
        with self.lock:
            with open(self.args.log, "a", encoding="utf-8") as f:
                f.write(line)
            self.answered += 1
            if self.args.max_requests and self.answered >= self.args.max_requests:
                STOP.set()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.close_connection = True
        headers = {k: v for k, v in self.headers.items()}
        self.server.record(self.path, headers)
        answer = self.server.next_answer(self.path)
        body = b""
        if "body" in answer:
            body = answer["body"].encode("utf-8")
        elif "body_b64" in answer:
            body = base64.b64decode(answer["body_b64"])
        elif "body_file" in answer:
            with open(answer["body_file"], "rb") as f:
                body = f.read()
        elif "body_size" in answer:
            body = pattern_bytes(int(answer["body_size"]))
        length = answer.get("length", "auto")
        chunk = int(answer.get("chunk", 65536))
        delay = float(answer.get("delay", 0))
        stall_after = answer.get("stall_after")

        if answer.get("delay_head"):
            STOP.wait(float(answer["delay_head"]))
        self.send_response(int(answer.get("status", 200)))
        for name, value in answer.get("headers", {}).items():
            self.send_header(name, value)
        if length == "auto":
            self.send_header("Content-Length", str(len(body)))
        elif length == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
        elif length != "none":
            self.send_header("Content-Length", str(int(length)))
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            self.wfile.flush()
            sent = 0
            limit = len(body) if stall_after is None else min(len(body), int(stall_after))
            while sent < limit:
                piece = body[sent : min(sent + chunk, limit)]
                if length == "chunked":
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                else:
                    self.wfile.write(piece)
                self.wfile.flush()
                sent += len(piece)
                if delay and sent < limit:
                    if STOP.wait(delay):
                        return
            if stall_after is not None:
                self.stall()
                return
            if length == "chunked":
                trailer = answer.get("trailer")
                self.wfile.write(b"0\r\n" + (trailer.encode() + b"\r\n" if trailer else b"") + b"\r\n")
                self.wfile.flush()
        except (OSError, ssl.SSLError):
            pass

    def stall(self):
        # Keep the connection open, sending nothing, until the client closes
        # it or the host stops.
        self.connection.settimeout(0.2)
        while not STOP.is_set():
            try:
                if self.connection.recv(1) == b"":
                    return
            except socket.timeout:
                continue
            except (OSError, ssl.SSLError):
                return


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--max-seconds", type=float, default=600)
    parser.add_argument("--max-requests", type=int, default=1000)
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    host = Host(args, context)
    sys.stdout.write("%d\n" % host.server_address[1])
    sys.stdout.flush()

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except OSError:
            pass
        STOP.set()

    threading.Thread(target=watch_stdin, daemon=True).start()
    threading.Thread(target=host.serve_forever, kwargs={"poll_interval": 0.02}, daemon=True).start()
    STOP.wait(args.max_seconds)
    STOP.set()
    host.shutdown()
    host.server_close()
    os._exit(0)


if __name__ == "__main__":
    main()
