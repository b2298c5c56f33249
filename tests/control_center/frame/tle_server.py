#!/usr/bin/env python3
# A loopback HTTP server of orbital elements for the tests. Prints "PORT n" once listening, then
# one "HIT path" line per request.
#   /sat/NAME      the CRLF three-line element set named NAME
#   /lf/NAME       the same with LF line ends
#   /badsum/NAME   the same with a broken checksum
#   /redirect/NAME a 302 to /sat/NAME
#   /hang          never answers
#   /gzip/NAME     the element set gzip-compressed whatever the client accepts; prints
#                  "ACCEPT-ENCODING value" first
#   /big           100 KiB without a length, ended by closing the connection
#   /drip          a 100-byte body announced at once and sent one byte a second
#   /endless       a chunked body without end, sent as fast as the socket takes it
#   /huge          a body announced as 1 TB, sent as fast as the socket takes it
#                  (both print "CLOSED path n" with the bytes sent once the client closed the
#                  connection, or "UNSTOPPED path n" when 256 MiB went without it)
#   /toendless     a 302 to /endless
#   /endlessheaders a status line, then header lines without end, as fast as the socket takes them
#                  (printing "CLOSED" or "UNSTOPPED" as /endless does)
#   /chunkext      a chunked body whose first chunk's extensions have no end, as fast as the socket
#                  takes them (printing "CLOSED" or "UNSTOPPED" as /endless does)
#   /location/URL  a 302 to URL, percent-decoded (of any scheme)
#   /twochunks     a chunked body of two 40,000-byte chunks written at once, then nothing for 30 s
#   /reason        a 404 whose reason phrase holds a CR and terminal escape sequences
#   /c1redirect    a 302 to a missing path holding %C2%9B (a C1 control once decoded)
#   anything else  404
import gzip, http.server, socketserver, sys, threading, time, urllib.parse

LINE1 = "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927"
LINE2 = "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537"


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def body(self, text):
        data = text.encode("latin-1")
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def elements(self, name):
        return name + "\r\n" + LINE1 + "\r\n" + LINE2 + "\r\n"

    def flood(self, kind):
        self.protocol_version = "HTTP/1.1"
        self.close_connection = True
        piece = b"A" * 65536
        if kind == "endlessheaders":
            self.wfile.write(b"HTTP/1.1 200 OK\r\n")
            piece = b"X-Line: aaaaaaaaaaaaaaaaaaaaaaaa\r\n" * 2048
        elif kind == "chunkext":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1")
            piece = b";a=b" * 16384
        else:
            self.send_response(200)
            if kind == "endless":
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Content-Length", str(10 ** 12))
            self.end_headers()
        if kind == "endless":
            piece = b"10000\r\n" + piece + b"\r\n"
        sent = 0
        try:
            while sent < (256 << 20):
                self.wfile.write(piece)
                sent += len(piece)
        except OSError:
            print("CLOSED /%s %d" % (kind, sent), flush=True)
            return
        print("UNSTOPPED /%s %d" % (kind, sent), flush=True)

    def do_GET(self):
        print("HIT " + self.path, flush=True)
        parts = self.path.split("/", 2)
        kind, name = (parts[1], urllib.parse.unquote(parts[2])) if len(parts) == 3 else (parts[-1], "")
        if kind == "sat":
            self.body(self.elements(name))
        elif kind == "gzip":
            print("ACCEPT-ENCODING %s" % self.headers.get("Accept-Encoding", ""), flush=True)
            data = gzip.compress(self.elements(name).encode("latin-1"))
            self.send_response(200)
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        elif kind == "big":
            self.send_response(200)
            self.end_headers()
            try:
                for _ in range(100):
                    self.wfile.write(b"A" * 1024)
            except OSError:
                pass
        elif kind == "drip":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            try:
                for _ in range(100):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                pass
        elif kind in ("endless", "huge", "endlessheaders", "chunkext"):
            self.flood(kind)
        elif kind == "location":
            self.send_response(302)
            self.send_header("Location", name)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif kind == "toendless":
            self.send_response(302)
            self.send_header("Location", "/endless")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif kind == "twochunks":
            self.protocol_version = "HTTP/1.1"
            self.close_connection = True
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"9c40\r\n" + b"A" * 40000 + b"\r\n"
            try:
                self.wfile.write(chunk + chunk)
                self.wfile.flush()
                time.sleep(30)
            except OSError:
                pass
        elif kind == "lf":
            self.body(name + "\n" + LINE1 + "\n" + LINE2 + "\n")
        elif kind == "badsum":
            self.body(name + "\r\n" + LINE1[:-1] + "0\r\n" + LINE2 + "\r\n")
        elif kind == "redirect":
            self.send_response(302)
            self.send_header("Location", "/sat/" + name)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif kind == "reason":
            self.send_response(404, "Not Found\r12:00:00: ERROR: Sent ABORT to OBC \x1b[31mRED\x1b[0m")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif kind == "c1redirect":
            self.send_response(302)
            self.send_header("Location", "/missing%C2%9Bx")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif kind == "hang":
            time.sleep(30)
        else:
            self.send_error(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
threading.Thread(target=lambda: (sys.stdin.read(), server.shutdown()), daemon=True).start()
server.serve_forever()
