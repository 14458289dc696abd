#!/usr/bin/env python3
"""The real window under Xvfb against the bundled server: start to main window mapped, start
to logged in, resident memory and CPU while idle-connected (network sound device attached to a
silent scripts/sound-port, key sampler running). Median of --runs runs; one JSON line per run.

  python3 bench/window_bench.py [--runs 5] [--idle 10]
"""

import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from e2e_support import Server, free_port  # noqa: E402
from test_window import start_xvfb  # noqa: E402

WINDOW = os.path.join(ROOT, "build", "src", "app", "orlavonix")
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def mapped(display):
    r = subprocess.run(["xwininfo", "-display", display, "-name", "Orlavonix 2"],
                       capture_output=True, text=True)
    return "IsViewable" in r.stdout


def one_run(server, display, nick, idle, sound):
    if mapped(display):
        raise SystemExit("a window of the program is already on %s" % display)
    data = tempfile.mkdtemp(prefix="orlavonix-bench-")
    port = free_port()
    env = dict(os.environ, DISPLAY=display, ORLAVONIX_TEST_RUNTIME_DIR=data)
    if sound:
        env["ORLAVONIX_SOUND"] = "net:%d:L" % port
    env.pop("QT_QPA_PLATFORM", None)
    link = "orlavonix://127.0.0.1:%d?nickname=%s" % (server.udp_port, nick)
    t0 = time.monotonic()
    proc = subprocess.Popen([WINDOW, link], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    peer = subprocess.Popen([sys.executable, os.path.join(ROOT, "scripts", "sound-port"), str(port),
                             "--seconds", str(idle + 60)], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    t_map = t_login = None
    try:
        while time.monotonic() - t0 < 30 and (t_map is None or t_login is None):
            now = time.monotonic()
            if t_map is None and mapped(display):
                t_map = now - t0
            if t_login is None:
                players = server.control("state")["players"]
                if any(p["nick"] == nick and p.get("state") == "online" for p in players):
                    t_login = now - t0
            time.sleep(0.002)
        time.sleep(2)
        c0, w0 = cpu_seconds(proc.pid), time.monotonic()
        time.sleep(idle)
        c1, w1 = cpu_seconds(proc.pid), time.monotonic()
        rss = rss_mb(proc.pid)
    finally:
        proc.terminate()
        proc.wait(15)
        peer.kill()
        peer.wait()
        shutil.rmtree(data, True)
    return {"mapped_ms": round(t_map * 1000, 1) if t_map else None,
            "logged_in_ms": round(t_login * 1000, 1) if t_login else None,
            "rss_mb": round(rss, 1), "idle_cpu_percent": round(100 * (c1 - c0) / (w1 - w0), 2)}


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--idle", type=float, default=10.0)
    p.add_argument("--no-sound", action="store_true", help="no sound device (to split the idle CPU)")
    a = p.parse_args()
    xvfb, display = start_xvfb()
    server = Server()
    rows = []
    try:
        for i in range(a.runs):
            row = one_run(server, display, "bench%d" % i, a.idle, not a.no_sound)
            print(json.dumps(row), flush=True)
            rows.append(row)
    finally:
        server.stop()
        xvfb.terminate()
        xvfb.wait()
    med = {k: statistics.median(r[k] for r in rows if r[k] is not None) for k in rows[0]}
    print(json.dumps({"median": med}))


if __name__ == "__main__":
    main()
