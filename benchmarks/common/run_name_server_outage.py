#!/usr/bin/env python3
"""Each program's stop while its peer's host name is looked up and the name server never answers.

zelmont_server (the KISS TNC's host a name), zelmont_app headless (the gateway's host a name) and
zelmont_telnet (the bridge's host a name) run one at a time in a network and mount namespace of
their own, whose /etc/resolv.conf names a UDP socket on 127.0.0.1:53 that takes every query and never
answers ("options timeout:30 attempts:2", as a station whose name servers are unreachable). After
--wait seconds, SIGTERM: the time to the exit (SIGKILL after --cap seconds), and the program's peak
thread count and open descriptors meanwhile.

Usage (as root): python3 benchmarks/common/run_name_server_outage.py [--bin DIR, default build/bin]
                 [--wait S, default 10] [--cap S, default 120] [--runs N, default 1]
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

INSIDE = "ZELMONT_NAME_SERVER_OUTAGE"
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def gateway(folder):
    params = [("DisableGUI", "1"), ("TcpPort", "0"), ("ErrorLogFile", "logs/error_log"),
              ("TelbusLogFile", "logs/telbus"), ("Interface", "KISSTCP"),
              ("KISSTCP_Hostname", "tnc.example.org"), ("KISSTCP_Port", "8001")]
    with open(os.path.join(folder, "server_config.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Config>\n')
        for name, value in params:
            f.write("<Parameter><ParmName>%s</ParmName><ParmValue>%s</ParmValue></Parameter>\n" % (name, value))
        f.write("</Config>\n")
    return ["zelmont_server"], {}


def control_center(folder):
    shutil.copytree(os.path.join(REPO, "resources"), os.path.join(folder, "resources"))
    return ["zelmont_app", "-platform", "offscreen", "DisableGUI", "1", "ErrorLogFile", "err.log",
            "serverAddress", "gw.example.org", "serverPort", "2323"], {}


def terminal(folder):
    with open(os.path.join(folder, "zelmont_telnet.ini"), "w") as f:
        f.write("[General]\nserver_address=bridge.example.org:60002\n")
    return ["zelmont_telnet"], {"QT_QPA_PLATFORM": "offscreen"}


PROGRAMS = [("zelmont_server, KISS TNC host a name", gateway),
            ("zelmont_app headless, gateway host a name", control_center),
            ("zelmont_telnet, bridge host a name", terminal)]


def threads_of(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("Threads:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def descriptors_of(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return 0


def run_one(make, args):
    folder = tempfile.mkdtemp(prefix="zelmont_outage_")
    try:
        command, env_extra = make(folder)
        command[0] = os.path.join(args.bin, command[0])
        env = dict(os.environ)
        env.update(env_extra)
        with open(os.path.join(folder, "output.txt"), "wb") as out:
            p = subprocess.Popen(command, cwd=folder, env=env, stdout=out, stderr=subprocess.STDOUT)
            peak_threads = peak_fds = 0
            until = time.monotonic() + args.wait
            while time.monotonic() < until and p.poll() is None:
                peak_threads = max(peak_threads, threads_of(p.pid))
                peak_fds = max(peak_fds, descriptors_of(p.pid))
                time.sleep(0.1)
            if p.poll() is not None:
                return "ended by itself (code %d) before the SIGTERM" % p.returncode, peak_threads, peak_fds
            sent = time.monotonic()
            p.send_signal(signal.SIGTERM)
            try:
                code = p.wait(timeout=args.cap)
                took = "%.3f s (code %d)" % (time.monotonic() - sent, code)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
                took = "not ended %d s after SIGTERM (killed)" % args.cap
        return took, peak_threads, peak_fds
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def inside(args):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    silent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    silent.bind(("127.0.0.1", 53))
    conf = tempfile.NamedTemporaryFile("w", prefix="resolv_", suffix=".conf", delete=False)
    conf.write("nameserver 127.0.0.1\noptions timeout:30 attempts:2\n")
    conf.close()
    subprocess.run(["mount", "--bind", conf.name, "/etc/resolv.conf"], check=True)
    print("SIGTERM %d s after the start, the name server silent (%s)" % (args.wait, args.bin))
    for name, make in PROGRAMS:
        for run in range(args.runs):
            took, threads, fds = run_one(make, args)
            print("%-45s run %d: stop %s; peak %d threads, %d descriptors" % (name, run + 1, took, threads, fds),
                  flush=True)
    os.unlink(conf.name)
    silent.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(REPO, "build", "bin"))
    parser.add_argument("--wait", type=int, default=10)
    parser.add_argument("--cap", type=int, default=120)
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    if os.environ.get(INSIDE):
        inside(args)
        return 0
    if os.geteuid() != 0:
        print("needs root: a network and mount namespace of its own", file=sys.stderr)
        return 1
    env = dict(os.environ)
    env[INSIDE] = "1"
    return subprocess.run(["unshare", "--net", "--mount", "--propagation", "private", sys.executable,
                           os.path.abspath(__file__)] + sys.argv[1:], env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
