#!/usr/bin/env python3
# Test peer: an HTTP server on 127.0.0.1 whose replies break every bound a client should keep,
# sent as fast as the connection takes them. With a certificate and key file as arguments it also
# listens with TLS. Prints "PORT n TLS m" (m is 0 without TLS), then for each connection it served
# one JSON line {"path": p, "sent": bytes the connection took, "closed": whether the client closed
# it, "ms": from the request to the close}. A TLS handshake that fails has the path "(handshake)".
#   /healthy                  "hello", with a length
#   /endless-chunked          a chunked body without end
#   /huge-length              a Content-Length of 2^50, the body without end
#   /redirect-endless-body    a 302 to /healthy whose own chunked body has no end
#   /redirect/<path>          a 302 to /<path>
#   /chain/<n>                a 302 to /chain/<n-1>; /chain/0 is /healthy
#   /endless-header-line      a status line, then one header line without end
#   /endless-header-lines     a status line, then header lines without end
#   /endless-chunk-extensions a chunked body whose first chunk's extensions have no end
#   /drip-chunk-extensions    the same, 4 bytes of extensions every 50 ms for 60 s
#   /location/<target>        a 302 to <target>, percent-decoded (a URL of any scheme and host)
#   /drip/<n>                 an n-byte body, a byte every 50 ms
#   /silent                   reads the request, sends nothing
import json, select, socket, socketserver, ssl, sys, threading, time, urllib.parse

_out = threading.Lock()
PIECE = 64 * 1024


def say(obj):
    with _out:
        sys.stdout.write(json.dumps(obj) + "\n")
        sys.stdout.flush()


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        if isinstance(self.server.tls, ssl.SSLContext):
            try:
                sock = self.server.tls.wrap_socket(sock, server_side=True)
            except (OSError, ssl.SSLError):
                say({"path": "(handshake)", "sent": 0, "closed": True, "ms": 0})
                return
        request = b""
        while b"\r\n\r\n" not in request and len(request) < 65536:
            data = sock.recv(4096)
            if not data:
                return
            request += data
        path = request.split(b" ")[1].decode("latin-1")
        self.sock, self.sent, self.start = sock, 0, time.monotonic()
        closed = False
        try:
            self.serve(path)
            closed = self.wait_close(30)
        except OSError:
            closed = True
        say({"path": path, "sent": self.sent, "closed": closed,
             "ms": int((time.monotonic() - self.start) * 1000)})

    def send(self, data):
        self.sock.sendall(data)
        self.sent += len(data)

    def forever(self, data):
        while True:
            self.send(data)

    def wait_close(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if select.select([self.sock], [], [], 0.05)[0]:
                if self.sock.recv(65536) == b"":
                    return True
        return False

    def redirect(self, to, extra=b"Content-Length: 0\r\n\r\n"):
        self.send(b"HTTP/1.1 302 Found\r\nLocation: " + to.encode() + b"\r\n" + extra)

    def serve(self, path):
        chunk = b"%x\r\n" % PIECE + b"x" * PIECE + b"\r\n"
        if path == "/healthy":
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
        elif path == "/endless-chunked":
            self.send(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
            self.forever(chunk)
        elif path == "/huge-length":
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % (1 << 50))
            self.forever(b"x" * PIECE)
        elif path == "/redirect-endless-body":
            self.redirect("/healthy", b"Transfer-Encoding: chunked\r\n\r\n")
            self.forever(chunk)
        elif path.startswith("/redirect/"):
            self.redirect(path[len("/redirect"):])
        elif path.startswith("/chain/"):
            n = int(path[len("/chain/"):])
            self.redirect("/chain/%d" % (n - 1) if n > 1 else "/healthy")
        elif path == "/endless-header-line":
            self.send(b"HTTP/1.1 200 OK\r\nX-Long: ")
            self.forever(b"a" * PIECE)
        elif path == "/endless-header-lines":
            self.send(b"HTTP/1.1 200 OK\r\n")
            self.forever(b"X-Line: aaaaaaaaaaaaaaaaaaaaaaaa\r\n" * 2048)
        elif path == "/endless-chunk-extensions":
            self.send(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1")
            self.forever(b";a=b" * (PIECE // 4))
        elif path == "/drip-chunk-extensions":
            self.send(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1")
            for _ in range(1200):
                time.sleep(0.05)
                self.send(b";a=b")
        elif path.startswith("/location/"):
            self.redirect(urllib.parse.unquote(path[len("/location/"):]))
        elif path.startswith("/drip/"):
            n = int(path[len("/drip/"):])
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % n)
            for _ in range(n):
                time.sleep(0.05)
                self.send(b"d")
        elif path == "/silent":
            pass
        else:
            self.send(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    # A test opens dozens of connections at once: a short backlog would drop their SYNs for a second.
    request_queue_size = 128

    def __init__(self, tls):
        super().__init__(("127.0.0.1", 0), Handler)
        self.tls = tls


plain = Server(None)
servers = [plain]
tls_port = 0
if len(sys.argv) == 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    secure = Server(context)
    servers.append(secure)
    tls_port = secure.server_address[1]
for s in servers:
    threading.Thread(target=s.serve_forever, daemon=True).start()
print("PORT %d TLS %d" % (plain.server_address[1], tls_port), flush=True)
sys.stdin.read()  # stops when its input ends
