#!/usr/bin/env python3
"""Long-run soak: two console clients talking in bursts through the bundled
server with loss on both directions, for a fixed time. Prints, per client,
resident memory, open file descriptors and threads after the login and at the
end (and the highest seen), and fails when one grows beyond its bound.

  python3 bench/soak.py [--minutes 30] [--loss 0.05] [--cli build/src/cli/orlavonix-cli]
"""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
ap.add_argument("--minutes", type=float, default=30.0)
ap.add_argument("--loss", type=float, default=0.05, help="loss each way (default 0.05)")
ap.add_argument("--cli", default=os.path.join(HERE, "..", "build", "src", "cli", "orlavonix-cli"))
ap.add_argument("--rss-growth-kb", type=int, default=4096,
                help="allowed growth of resident memory from the first sample (default 4096)")
ap.add_argument("--seed", type=int, default=1)
args = ap.parse_args()
os.environ["ORLAVONIX_CLI"] = os.path.abspath(args.cli)

from e2e_support import Client, Server, tone  # noqa: E402


def sample(pid):
    out = {"fds": len(os.listdir("/proc/%d/fd" % pid))}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key == "VmRSS":
                out["rss_kb"] = int(value.split()[0])
            elif key == "Threads":
                out["threads"] = int(value)
    return out


server = Server("--seed", str(args.seed), "--drop-in", str(args.loss), "--drop-out", str(args.loss))
clients = [Client(server, "soak%d" % i) for i in range(2)]
try:
    for c in clients:
        c.wait_event("cb_initDone", timeout=30)
        c.peer.connected.wait(20)
    burst = tone(440, 2.0)
    # One warm-up round each, so that decoders and buffers exist before the first sample.
    for c in clients:
        c.send("TALK ON")
        c.peer.play(burst)
        time.sleep(2.5)
        c.send("TALK OFF")
    first = [sample(c.proc.pid) for c in clients]
    peak = [dict(s) for s in first]
    start = time.monotonic()
    end = start + args.minutes * 60
    rounds = 0
    while time.monotonic() < end:
        talker = clients[rounds % 2]
        talker.send("TALK ON")
        talker.peer.play(burst)
        time.sleep(2.5)
        talker.send("TALK OFF")
        time.sleep(0.5)
        rounds += 1
        for i, c in enumerate(clients):
            if c.proc.poll() is not None:
                sys.exit("client %d ended with %s after %d bursts" % (i, c.proc.returncode, rounds))
            s = sample(c.proc.pid)
            for k, v in s.items():
                peak[i][k] = max(peak[i][k], v)
    last = [sample(c.proc.pid) for c in clients]
    answers = [c.command("GET_USER_INFO") for c in clients]
    heard = [len(c.peer.recorded()) / 22050 for c in clients]
    minutes = (time.monotonic() - start) / 60
    print("soak: %.1f min, %d bursts of 2 s, loss %.0f%% each way" % (minutes, rounds, args.loss * 100))
    failed = False
    for i in range(2):
        print("client %d: rss %d -> %d kB (peak %d), fds %d -> %d, threads %d -> %d, "
              "played %.0f s, answers: %s" % (i, first[i]["rss_kb"], last[i]["rss_kb"],
                                              peak[i]["rss_kb"], first[i]["fds"], last[i]["fds"],
                                              first[i]["threads"], last[i]["threads"], heard[i],
                                              answers[i][:2]))
        if peak[i]["rss_kb"] - first[i]["rss_kb"] > args.rss_growth_kb or \
                last[i]["fds"] != first[i]["fds"] or last[i]["threads"] != first[i]["threads"] or \
                not answers[i].startswith("OK"):
            failed = True
    codes = [c.quit() for c in clients]
    print("exit codes: %s" % codes)
    sys.exit(1 if failed or any(codes) else 0)
finally:
    for c in clients:
        if c.proc.poll() is None:
            c.proc.kill()
    server.stop()
