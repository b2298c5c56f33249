#!/usr/bin/env python3
# Test peer: a SiDS telemetry server on 127.0.0.1. Prints its port, then one JSON line per POST
# with the request path, the Content-Type and the body. A POST to one of these paths gets a reply
# that does not end, and a line {"ended": path, "sent": bytes} once the client closed it:
#   /endless-chunked  a chunked body paced at 100 MiB/s
#   /endless-length   a Content-Length of 2^50, the body paced at 100 MiB/s
#   /drip             a Content-Length of 2^20, one byte a second
#   /two-chunks       a chunked body of two 40,000-byte chunks written at once, then nothing
#   /endless-headers  a status line, then header lines without end, as fast as the client takes them
#   /endless-chunk-extensions  200, then a chunk whose extensions have no end, as fast as the client
#                     takes them
import http.server
import json
import select
import sys
import threading
import time

RATE = 100 * 1024 * 1024
PIECE = 64 * 1024

# Requests are handled on threads of their own: one line is written whole, under this lock, or
# two lines could interleave (print writes the text and the newline separately).
_out = threading.Lock()


class Link:
    """The rate the endless replies share, in equal parts: a connection's part grows with time."""

    def __init__(self):
        self.lock = threading.Lock()
        self.open = 0

    def join(self, delta):
        with self.lock:
            self.open += delta

    def share(self):
        with self.lock:
            return RATE / max(1, self.open)


_link = Link()


def say(obj):
    with _out:
        sys.stdout.write(json.dumps(obj) + "\n")
        sys.stdout.flush()


def closed(sock, timeout):
    """True when the client closed the connection (waits up to timeout seconds to see it)."""
    if not select.select([sock], [], [], timeout)[0]:
        return False
    try:
        return sock.recv(4096) == b""
    except OSError:
        return True


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # for the chunked reply; every other reply has its length

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(min(length, 1 << 20))
        say({"path": self.path, "ctype": self.headers.get("Content-Type", ""), "body": body.decode("latin-1")})
        path = self.path.split("?")[0]
        if path in ("/endless-chunked", "/endless-length"):
            self.endless(path, path == "/endless-chunked")
        elif path == "/drip":
            self.drip(path)
        elif path == "/two-chunks":
            self.two_chunks(path)
        elif path == "/endless-headers":
            self.endless_after(path)
        elif path == "/endless-chunk-extensions":
            self.endless_after(path, b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1",
                                 b";a=b" * 16384)
        else:
            self.send_response(200)
            self.send_header("Content-Length", "2")
            self.end_headers()
            self.wfile.write(b"OK")

    def endless(self, path, chunked):
        self.send_response(200)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(1 << 50))
        self.end_headers()
        piece = b"x" * PIECE
        if chunked:
            piece = b"%x\r\n" % len(piece) + piece + b"\r\n"
        sent = 0
        allowed = 0.0
        last = time.monotonic()
        _link.join(1)
        try:
            while True:
                now = time.monotonic()
                allowed = min(allowed + (now - last) * _link.share(), 4.0 * len(piece))
                last = now
                if allowed < len(piece):
                    if closed(self.connection, 0.001):
                        break
                    continue
                self.wfile.write(piece)
                sent += len(piece)
                allowed -= len(piece)
        except OSError:
            pass
        finally:
            _link.join(-1)
        self.close_connection = True
        say({"ended": path, "sent": sent})

    def endless_after(self, path, first=b"HTTP/1.1 200 OK\r\n",
                        lines=b"X-Line: aaaaaaaaaaaaaaaaaaaaaaaa\r\n" * 2048):
        """`first`, then `lines` again and again, as fast as the client takes them."""
        sent = 0
        try:
            self.wfile.write(first)
            while True:
                self.wfile.write(lines)
                sent += len(lines)
        except OSError:
            pass
        self.close_connection = True
        say({"ended": path, "sent": sent})

    def two_chunks(self, path):
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        chunk = b"%x\r\n" % 40000 + b"x" * 40000 + b"\r\n"
        sent = 0
        try:
            self.wfile.write(chunk + chunk)
            sent = 80000
            while not closed(self.connection, 1.0):
                pass
        except OSError:
            pass
        self.close_connection = True
        say({"ended": path, "sent": sent})

    def drip(self, path):
        self.send_response(200)
        self.send_header("Content-Length", str(1 << 20))
        self.end_headers()
        sent = 0
        try:
            while not closed(self.connection, 1.0):
                self.wfile.write(b"x")
                sent += 1
        except OSError:
            pass
        self.close_connection = True
        say({"ended": path, "sent": sent})

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
