#!/usr/bin/env python3
# Runs bench_tle_updates against the loopback peer of tests/common/http (http_peer.py), whose
# replies break every bound, RUNS times per path for SECONDS each: the peak resident size read
# from /proc just before SIGTERM, and the time from SIGTERM to the exit.
# Usage: run_tle_updates.py BENCH [--seconds 60] [--runs 3] [--paths /endless-chunked,...]
import argparse, json, os, signal, subprocess, sys, tempfile, threading, time

root = os.path.dirname(os.path.abspath(__file__)) + "/../../.."
ap = argparse.ArgumentParser()
ap.add_argument("bench")
ap.add_argument("--seconds", type=float, default=60)
ap.add_argument("--runs", type=int, default=3)
ap.add_argument("--paths", default="/endless-chunked,/redirect/endless-chunked,/endless-header-lines")
a = ap.parse_args()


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
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as urls:
            # Two requests an update, as the URL list of two satellites gives.
            for name in ("SATA", "SATB"):
                urls.write("%s\nhttp://127.0.0.1:%d%s\n" % (name, port, path))
        bench = subprocess.Popen([a.bench, urls.name], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 env=env, text=True)
        sent_before = sent[0]
        time.sleep(a.seconds)
        peak = peak_kb(bench.pid)
        t0 = time.monotonic()
        bench.send_signal(signal.SIGTERM)
        try:
            out, _ = bench.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            bench.kill()
            out, _ = bench.communicate()
        stop_ms = (time.monotonic() - t0) * 1000
        last = [l for l in out.splitlines() if l.startswith("stop at")]
        time.sleep(1)
        print("%s run %d: peak %.1f MB, stopped %.0f ms after SIGTERM, the peer's closed connections took "
              "%.1f MB; %s" % (path, run + 1, peak / 1024.0, stop_ms, (sent[0] - sent_before) / 1e6,
                               last[-1] if last else "no stop line"), flush=True)
        os.unlink(urls.name)
peer.stdin.close()
peer.wait(5)
