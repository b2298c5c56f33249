#!/usr/bin/env python3
"""A small SLCAN (Lawicel ASCII) adapter for the tests, on one end of a pty pair.

It answers as an adapter with hardware version "0200": V, v, S0..S8, O, C; acknowledges every
transmitted frame with 'z' (standard) or 'Z' (extended) and reports it. The test drives it through
standard input, one command a line:

  inject HEX      write these bytes to the port (hex, so CR and BEL can be given)
  silent 0|1      stop or resume answering (lines are still reported)
  noack 0|1       stop or resume acknowledging frames
  ackdelay MS     acknowledge each frame MS milliseconds after it arrived
  hwversion TEXT  the answer to V from now on (default 0200)
  quit            leave

Standard output: "READY" once the port is open, then "RX <line>" for every line the gateway
writes, and "OVERLAP <line>" when a frame arrives before the previous one was acknowledged.
"""

import os
import select
import sys
import termios
import time
import tty


def main():
    path = sys.argv[1]
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd, termios.TCSANOW)
    attrs = termios.tcgetattr(fd)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(fd, termios.TCSANOW, attrs)

    out = sys.stdout
    out.write("READY\n")
    out.flush()

    silent = False
    noack = False
    ack_delay = 0.0
    hw_version = b"0200"
    channel_open = False
    pending_acks = []  # (due time, ack bytes)
    buf = b""
    stdin_buf = b""
    stdin_fd = sys.stdin.fileno()

    def write(data):
        try:
            os.write(fd, data)
        except OSError:
            pass

    def answer(line):
        nonlocal channel_open
        out.write("RX " + line.decode("latin-1") + "\n")
        if silent:
            return
        kind = line[:1]
        if kind in (b"t", b"T", b"r", b"R"):
            if pending_acks:
                out.write("OVERLAP " + line.decode("latin-1") + "\n")
            if not channel_open:
                write(b"\x07")
                return
            if noack:
                return
            ack = b"Z\r" if kind in (b"T", b"R") else b"z\r"
            pending_acks.append((time.monotonic() + ack_delay, ack))
        elif line == b"V":
            write(b"V" + hw_version + b"\r")
        elif line == b"v":
            write(b"v1234\r")
        elif len(line) == 2 and line[:1] == b"S" and line[1:2] in b"012345678":
            write(b"\r")
        elif line == b"O":
            channel_open = True
            write(b"\r")
        elif line == b"C":
            channel_open = False
            write(b"\r")
        else:
            write(b"\x07")

    def command(text):
        nonlocal silent, noack, ack_delay, hw_version
        parts = text.split()
        if not parts:
            return True
        if parts[0] == "inject":
            try:
                write(bytes.fromhex(parts[1]) if len(parts) > 1 else b"")
            except ValueError:
                out.write("BADCOMMAND " + text + "\n")
        elif parts[0] == "silent":
            silent = parts[1] == "1"
        elif parts[0] == "noack":
            noack = parts[1] == "1"
        elif parts[0] == "ackdelay":
            ack_delay = int(parts[1]) / 1000.0
        elif parts[0] == "hwversion" and len(parts) > 1:
            hw_version = parts[1].encode()
        elif parts[0] == "quit":
            return False
        return True

    running = True
    while running:
        timeout = 0.5
        if pending_acks:
            timeout = max(0.0, pending_acks[0][0] - time.monotonic())
        readable, _, _ = select.select([fd, stdin_fd], [], [], timeout)
        now = time.monotonic()
        while pending_acks and pending_acks[0][0] <= now:
            write(pending_acks.pop(0)[1])
        if fd in readable:
            try:
                data = os.read(fd, 4096)
            except BlockingIOError:
                data = b""
            except OSError:
                break  # the other end is gone
            buf += data
            while b"\r" in buf:
                line, buf = buf.split(b"\r", 1)
                answer(line)
            if len(buf) > 4096:
                buf = b""
        if stdin_fd in readable:
            data = os.read(stdin_fd, 4096)
            if not data:
                break
            stdin_buf += data
            while b"\n" in stdin_buf:
                line, stdin_buf = stdin_buf.split(b"\n", 1)
                if not command(line.decode()):
                    running = False
        out.flush()
    os.close(fd)


if __name__ == "__main__":
    main()
