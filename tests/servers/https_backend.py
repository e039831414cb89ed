#!/usr/bin/env python3
"""Loopback HTTPS backend for the relay tests and benchmark.

Listens on 127.0.0.1 (host "a") and 127.0.0.2 (host "b"), each on a free port, and prints
"READY <port a> <port b>" once both accept connections. Exits when its standard input closes.
Answers are chosen by path:

  /echo                  200, JSON description of the request received
  /status/<code>         that status with a short text body
  /cookies               two Set-Cookie lines and two X-Dup lines of different case
  /odd-headers           values with padding, a tab, a Latin-1 byte and a control byte
  /gzip?n=&enc=&level=   n pattern bytes gzip-compressed, Content-Encoding enc (default gzip)
  /gzip-cut?n=           a gzip stream cut short
  /big/<n>[?chunked=1]   n pattern bytes (byte i is i % 251)
  /redirect?code=&to=    that status with Location "to" (no Location if "to" is missing)
  /chain/<n>?code=&last= n redirects with relative Locations, then /echo (or status "last")
  /count                 number of requests answered before this one
  /fault/reset?n=        head announcing n bytes, half of them, then a connection reset
  /fault/status-line?v=  a malformed status line (v: "no-code", "letters", "garbage")
  /fault/huge-head?kb=   a header block of about kb KiB
  /fault/stall?id=       head announcing 100 bytes, 10 of them, then nothing until
                         /fault/release?id= (or the server ends); then the connection closes
  /files/<path>          the file <path> below the folder named as second argument, or 404
  /files-fault/<kind>/<path>  that file, misdelivered: kind "reset" (half of it, then a
                         connection reset), "html" (an HTML page instead), "chunked" (chunked,
                         no length announced), "stall" (only after /fault/release?id=files)
"""
import base64
import gzip
import json
import os
import socket
import socketserver
import ssl
import struct
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

_PATTERN = bytes(range(251))
_cache = {}
_cache_lock = threading.Lock()
_count = [0]
_count_lock = threading.Lock()
_stalls = {}
_stalls_lock = threading.Lock()


def stall_event(key):
    with _stalls_lock:
        return _stalls.setdefault(key, threading.Event())


def pattern(n):
    return (_PATTERN * (n // len(_PATTERN) + 1))[:n]


def cached(key, make):
    with _cache_lock:
        if key not in _cache:
            _cache[key] = make()
        return _cache[key]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TestBackend"
    sys_version = ""

    def setup(self):
        self.request.do_handshake()
        super().setup()

    def log_message(self, *args):
        pass

    def __getattr__(self, name):
        # Every method, however spelt, goes to the same router.
        if name.startswith("do_"):
            return self.route
        raise AttributeError(name)

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if self.command != "HEAD" or body:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            view = memoryview(body)
            for at in range(0, len(body), 1 << 20):
                self.wfile.write(view[at:at + (1 << 20)])

    def route(self):
        with _count_lock:
            served = _count[0]
            _count[0] += 1
        length = self.headers.get("Content-Length")
        body = self.rfile.read(int(length)) if length is not None else None
        url = urlsplit(self.path)
        query = {k: v[-1] for k, v in parse_qs(url.query, keep_blank_values=True).items()}
        parts = url.path.strip("/").split("/")
        head = parts[0]

        if head == "chain" and int(parts[1]) == 0 and "last" in query:
            self.send(int(query["last"]), b"last answer")
        elif head == "echo" or (head == "chain" and int(parts[1]) == 0):
            info = {
                "server": self.server.label,
                "method": self.command,
                "target": self.path,
                "headers": [[k, v] for k, v in self.headers.raw_items()],
                "body": None if body is None else base64.b64encode(body).decode(),
            }
            self.send(200, json.dumps(info).encode(), [("Content-Type", "application/json")])
        elif head == "chain":
            n = int(parts[1])
            code = int(query.get("code", "302"))
            rest = f"&last={query['last']}" if "last" in query else ""
            self.send(code, b"moved", [("Location", f"/chain/{n - 1}?code={code}{rest}")])
        elif head == "status":
            code = int(parts[1])
            self.send(code, b"" if code in (204, 304) else f"answer {code}".encode(),
                      [("Content-Type", "text/plain")])
        elif head == "cookies":
            self.send(200, b"ok", [("Set-Cookie", "first=1; Path=/"),
                                   ("Set-Cookie", "second=2; Path=/"),
                                   ("X-Dup", "one"), ("x-dup", "two")])
        elif head == "odd-headers":
            self.send(200, b"ok", [("X-Padded", "   padded value \t "),
                                   ("X-Tab", "a\tb"),
                                   ("X-Quote", 'say "hi" \\ bye'),
                                   ("X-Latin", "caf\u00e9"),
                                   ("X-Control", "a\x01b"),
                                   ("X-Empty", ""),
                                   ("X-Bad-First", "caf\u00e9"),
                                   ("X-Bad-First", "fine")])
        elif head == "gzip":
            n = int(query.get("n", "1000"))
            level = int(query.get("level", "6"))
            data = cached(("gzip", n, level), lambda: gzip.compress(pattern(n), level))
            self.send(200, data, [("Content-Encoding", query.get("enc", "gzip"))])
        elif head == "gzip-cut":
            n = int(query.get("n", "100000"))
            data = gzip.compress(pattern(n))
            self.send(200, data[: len(data) // 2], [("Content-Encoding", "gzip")])
        elif head == "big":
            n = int(parts[1])
            data = cached(("big", n), lambda: pattern(n))
            if query.get("chunked"):
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                view = memoryview(data)
                for at in range(0, n, 1 << 20):
                    piece = view[at:at + (1 << 20)]
                    self.wfile.write(b"%x\r\n" % len(piece))
                    self.wfile.write(piece)
                    self.wfile.write(b"\r\n")
                self.wfile.write(b"0\r\nX-Trailer: late\r\n\r\n")
            else:
                self.send(200, data, [("Content-Type", "application/octet-stream")])
        elif head == "redirect":
            code = int(query.get("code", "302"))
            extra = [("Location", query["to"])] if "to" in query else []
            self.send(code, b"redirect body", extra)
        elif head == "count":
            self.send(200, str(served).encode())
        elif head == "fault":
            self.fault(parts[1], query)
        elif head == "files":
            self.serve_file(None, parts[1:])
        elif head == "files-fault":
            self.serve_file(parts[1], parts[2:])
        else:
            self.send(404, b"no such route")


    def serve_file(self, fault, parts):
        from urllib.parse import unquote
        root = self.server.files_root
        path = os.path.realpath(os.path.join(root or "/nonexistent", *map(unquote, parts)))
        if not root or not path.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(path):
            self.send(404, b"404: Not Found")
            return
        with open(path, "rb") as f:
            data = f.read()
        if fault == "stall":
            stall_event("files").wait()
        if fault == "html":
            self.send(200, b"<!doctype html><title>Sign in</title><p>Please sign in.",
                      [("Content-Type", "text/html")])
        elif fault == "reset":
            self.close_connection = True
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(data) +
                             data[: len(data) // 2])
            self.wfile.flush()
            self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.request.close()
        elif fault == "chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"%x\r\n" % len(data) + data + b"\r\n0\r\n\r\n")
        else:
            self.send(200, data, [("Content-Type", "application/octet-stream")])

    def fault(self, kind, query):
        self.close_connection = True
        if kind == "reset":
            n = int(query.get("n", "100000"))
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % n + pattern(n // 2))
            self.wfile.flush()
            # Linger 0: closing sends a reset instead of an orderly end.
            self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.request.close()
        elif kind == "status-line":
            line = {"no-code": b"HTTP/1.1 OK", "letters": b"HTTP/1.1 2x0 Odd",
                    "garbage": b"\x00\xffnot http at all"}[query.get("v", "garbage")]
            self.wfile.write(line + b"\r\nContent-Length: 2\r\n\r\nok")
        elif kind == "huge-head":
            kb = int(query.get("kb", "1024"))
            filler = "".join(f"X-Fill-{i}: {'f' * 1000}\r\n" for i in range(kb)).encode()
            self.wfile.write(b"HTTP/1.1 200 OK\r\n" + filler + b"Content-Length: 2\r\n\r\nok")
        elif kind == "stall":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + pattern(10))
            self.wfile.flush()
            stall_event(query.get("id", "")).wait()
        elif kind == "release":
            stall_event(query.get("id", "")).set()
            self.send(200, b"released")
        else:
            self.send(404, b"no such fault")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, host, label, context, files_root):
        super().__init__((host, 0), Handler)
        self.label = label
        self.files_root = files_root
        self.socket = context.wrap_socket(self.socket, server_side=True,
                                          do_handshake_on_connect=False)

    def server_bind(self):
        # The base class looks up the host's name, which may wait on a resolver.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def handle_error(self, request, client_address):
        pass  # failed handshakes and dropped connections are part of the tests


def main():
    cert_dir = sys.argv[1]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(cert_dir, "server.pem"),
                            os.path.join(cert_dir, "server.key"))
    files_root = sys.argv[2] if len(sys.argv) > 2 else None
    servers = [Server("127.0.0.1", "a", context, files_root),
               Server("127.0.0.2", "b", context, files_root)]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("READY", *(s.server_address[1] for s in servers), flush=True)
    sys.stdin.read()  # the parent closed our input: time to go
    os._exit(0)


if __name__ == "__main__":
    main()
