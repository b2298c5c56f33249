#!/usr/bin/env python3
# Test peer: a SiDS telemetry server on 127.0.0.1. Prints its port, then one JSON line per POST
# with the request path, the Content-Type and the body.
import http.server
import json
import sys
import threading

# Requests are handled on threads of their own: one line is written whole, under this lock, or
# two lines could interleave (print writes the text and the newline separately).
_out = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(min(length, 1 << 20))
        line = json.dumps({"path": self.path, "ctype": self.headers.get("Content-Type", ""),
                           "body": body.decode("latin-1")})
        with _out:
            sys.stdout.write(line + "\n")
            sys.stdout.flush()
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"OK")

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
