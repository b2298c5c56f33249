#!/usr/bin/env python3
# Runs bench_tle_updates against the loopback peer of tests/common/http (http_peer.py), whose
# replies break every bound, RUNS times per path for SECONDS each: the peak resident size and the
# processor time read from /proc just before SIGTERM, and the time from SIGTERM to the exit.
# --pause MS waits that long between updates (back to back by default). With
# --silent-name-server (root) the URLs name a host, and the benchmark runs in a network and mount
# namespace of its own whose resolv.conf names a name server on 127.0.0.1 that never answers
# (options timeout:30 attempts:2), as at a station whose name servers are unreachable.
# Usage: run_tle_updates.py BENCH [--seconds 60] [--runs 3] [--paths /endless-chunked,...]
#                           [--pause MS] [--silent-name-server]
import argparse, json, os, signal, subprocess, sys, tempfile, threading, time

root = os.path.dirname(os.path.abspath(__file__)) + "/../../.."
ap = argparse.ArgumentParser()
ap.add_argument("bench")
ap.add_argument("--seconds", type=float, default=60)
ap.add_argument("--runs", type=int, default=3)
ap.add_argument("--paths", default="/endless-chunked,/redirect/endless-chunked,/endless-header-lines")
ap.add_argument("--pause", type=int, default=0)
ap.add_argument("--silent-name-server", action="store_true")
a = ap.parse_args()

# Inside the namespaces: loopback up, a UDP socket on 127.0.0.1:53 that reads nothing (it ends once
# the benchmark, its parent, has), resolv.conf naming it; then the benchmark itself.
SILENT = ("ip link set lo up && mount --bind \"$0\" /etc/resolv.conf && "
          "python3 -c 'import os, socket, time\n"
          "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind((\"127.0.0.1\", 53)); p = os.getppid()\n"
          "while os.getppid() == p: time.sleep(0.2)' >/dev/null 2>&1 & sleep 0.5; exec \"$@\"")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


peer = subprocess.Popen([sys.executable, root + "/tests/common/http/http_peer.py"], stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, text=True)
port = int(peer.stdout.readline().split()[1])
sent = [0]


def drain():
    # What the peer's connections took, from its lines; read so that it never waits to write them.
    for line in peer.stdout:
        sent[0] += json.loads(line).get("sent", 0)


threading.Thread(target=drain, daemon=True).start()
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
for path in a.paths.split(","):
    for run in range(a.runs):
        host = "tle.example.org" if a.silent_name_server else "127.0.0.1"
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as urls:
            # Two requests an update, as the URL list of two satellites gives.
            for name in ("SATA", "SATB"):
                urls.write("%s\nhttp://%s:%d%s\n" % (name, host, port, path))
        command = [a.bench, urls.name] + (["--pause", str(a.pause)] if a.pause > 0 else [])
        if a.silent_name_server:
            resolv = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
            resolv.write("nameserver 127.0.0.1\noptions timeout:30 attempts:2\n")
            resolv.close()
            # unshare and sh exec the benchmark: the process is the benchmark's.
            command = ["unshare", "--net", "--mount", "--propagation", "private", "sh", "-c", SILENT,
                       resolv.name] + command
        bench = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 env=env, text=True)
        sent_before = sent[0]
        time.sleep(a.seconds)
        peak = peak_kb(bench.pid)
        cpu = cpu_seconds(bench.pid)
        t0 = time.monotonic()
        bench.send_signal(signal.SIGTERM)
        try:
            out, _ = bench.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            bench.kill()
            out, _ = bench.communicate()
        stop_ms = (time.monotonic() - t0) * 1000
        last = [l for l in out.splitlines() if l.startswith("stop at")]
        time.sleep(1)
        print("%s run %d: peak %.1f MB, processor time %.1f s in %.0f s, stopped %.0f ms after SIGTERM, the "
              "peer's closed connections took %.1f MB; %s"
              % (path, run + 1, peak / 1024.0, cpu, a.seconds, stop_ms, (sent[0] - sent_before) / 1e6,
                 last[-1] if last else "no stop line"), flush=True)
        os.unlink(urls.name)
        if a.silent_name_server:
            os.unlink(resolv.name)
peer.stdin.close()
peer.wait(5)
