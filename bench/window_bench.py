#!/usr/bin/env python3
"""The real window under Xvfb against the bundled server: start to main window mapped, start
to logged in, resident memory and CPU while idle-connected (key sampler running; sound: the
network device attached to a silent scripts/sound-port, desktop sound on a private sound server
with null sinks, or none). A bare Qt window of the same shape (bench_bare_window) idles beside it
over the same seconds, and the key sampler thread's wake-ups a second come from the kernel's
context-switch counts of that thread. Median of --runs runs; one JSON line per run.

  python3 bench/window_bench.py [--runs 5] [--idle 10] [--sound net|desktop|none] [--key-polling]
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
BARE = os.path.join(ROOT, "build", "bench", "bench_bare_window")
PULSE_SESSION = os.path.join(ROOT, "tests", "audio", "pulse-session.sh")


def cpu_seconds(pid):
    """Run time of all the process's threads, in nanoseconds from the scheduler (clock ticks
    of 10 ms are too coarse for an idle program)."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total / 1e9


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def thread_named(pid, name):
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                if f.read().strip() == name:
                    return int(tid)
        except OSError:
            pass
    return None


def context_switches(pid, tid):
    total = 0
    with open("/proc/%d/task/%d/status" % (pid, tid)) as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                total += int(line.split()[1])
    return total


def mapped(display):
    r = subprocess.run(["xwininfo", "-display", display, "-name", "Orlavonix 2"],
                       capture_output=True, text=True)
    return "IsViewable" in r.stdout


def one_run(server, display, nick, idle, sound, pulse_env, key_polling=False):
    if mapped(display):
        raise SystemExit("a window of the program is already on %s" % display)
    data = tempfile.mkdtemp(prefix="orlavonix-bench-")
    port = free_port()
    env = dict(os.environ, DISPLAY=display, ORLAVONIX_TEST_RUNTIME_DIR=data)
    env.pop("ORLAVONIX_KEY_POLLING", None)
    if key_polling:
        env["ORLAVONIX_KEY_POLLING"] = "1"
    if sound == "net":
        env["ORLAVONIX_SOUND"] = "net:%d:L" % port
    elif sound == "desktop":
        # No stored device and no /dev/dsp here: the start-up rule takes desktop sound "default".
        env.update(pulse_env)
    env.pop("QT_QPA_PLATFORM", None)
    link = "orlavonix://127.0.0.1:%d?nickname=%s" % (server.udp_port, nick)
    t0 = time.monotonic()
    proc = subprocess.Popen([WINDOW, link], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    bare = subprocess.Popen([BARE], env=dict(env, ORLAVONIX_SOUND=""), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    peer = None
    if sound == "net":
        peer = subprocess.Popen([sys.executable, os.path.join(ROOT, "scripts", "sound-port"),
                                 str(port), "--seconds", str(idle + 60)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
        sampler = thread_named(proc.pid, "kbSampler")
        s0 = context_switches(proc.pid, sampler) if sampler else None
        c0, b0, w0 = cpu_seconds(proc.pid), cpu_seconds(bare.pid), time.monotonic()
        time.sleep(idle)
        c1, b1, w1 = cpu_seconds(proc.pid), cpu_seconds(bare.pid), time.monotonic()
        s1 = context_switches(proc.pid, sampler) if sampler else None
        rss = rss_mb(proc.pid)
    finally:
        proc.terminate()
        proc.wait(15)
        bare.terminate()
        bare.wait(15)
        if peer:
            peer.kill()
            peer.wait()
        shutil.rmtree(data, True)
    window = 100 * (c1 - c0) / (w1 - w0)
    bare_cpu = 100 * (b1 - b0) / (w1 - w0)
    return {"mapped_ms": round(t_map * 1000, 1) if t_map else None,
            "logged_in_ms": round(t_login * 1000, 1) if t_login else None,
            "rss_mb": round(rss, 1), "idle_cpu_percent": round(window, 3),
            "bare_idle_cpu_percent": round(bare_cpu, 3),
            "over_bare_points": round(window - bare_cpu, 3),
            "sampler_wakeups_per_s": round((s1 - s0) / (w1 - w0), 2) if sampler else None}


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--idle", type=float, default=10.0)
    p.add_argument("--sound", choices=("net", "desktop", "none"), default="net",
                   help="the window's sound device (none: to split the idle CPU)")
    p.add_argument("--key-polling", action="store_true",
                   help="the key sampler polls 100 times a second, as before XInput 2 (to compare)")
    a = p.parse_args()
    if not os.path.exists(BARE):
        raise SystemExit("build bench_bare_window first (cmake --build build --target "
                         "bench_bare_window)")
    xvfb, display = start_xvfb()
    server = Server()
    pulse_dir = tempfile.mkdtemp(prefix="orlavonix-bench-pulse-") if a.sound == "desktop" else None
    pulse_env = {}
    rows = []
    try:
        if pulse_dir:
            subprocess.run([PULSE_SESSION, "start", pulse_dir], check=True)
            out = subprocess.run([PULSE_SESSION, "env", pulse_dir], check=True,
                                 capture_output=True, text=True).stdout
            pulse_env = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        for i in range(a.runs):
            row = one_run(server, display, "bench%d" % i, a.idle, a.sound, pulse_env,
                          a.key_polling)
            row["sound"] = a.sound
            print(json.dumps(row), flush=True)
            rows.append(row)
    finally:
        if pulse_dir:
            subprocess.run([PULSE_SESSION, "stop", pulse_dir])
        server.stop()
        xvfb.terminate()
        xvfb.wait()
    med = {k: statistics.median(r[k] for r in rows if r[k] is not None)
           for k in rows[0] if k != "sound" and any(r[k] is not None for r in rows)}
    med["sound"] = a.sound
    print(json.dumps({"median": med}))


if __name__ == "__main__":
    main()
