#!/usr/bin/env python3
"""Window soak: the real window under Xvfb against the bundled server's hostile mode, while the
server runs identical cycles of work through its control port: it creates and deletes hundreds
of channels, adds, moves and kicks players, changes its own name and welcome text, sends text
messages, and kicks the window, which then connects again through its command socket. Names and
texts carry markup, 8-bit bytes and the longest lengths the fields take. The message log's
bound is set to --log-lines in the settings file; every cycle sends more texts than that.

Fails when the window ends, when a command-socket request is not answered within --answer-limit
seconds, when the window's standard error holds a sanitizer report, when it does not quit
cleanly, or (builds without sanitizers, whose quarantine inflates memory) when its peak resident
memory at the end exceeds --growth times the peak at the moment the log first reached its bound.

  python3 bench/window_soak.py [--minutes 10] [--seed 1] [--window build/src/app/orlavonix]
"""

import argparse
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
ap.add_argument("--minutes", type=float, default=10.0, help="run at least this long")
ap.add_argument("--min-cycles", type=int, default=3, help="and at least this many cycles")
ap.add_argument("--seed", type=int, default=1)
ap.add_argument("--window", default=os.path.join(HERE, "..", "build", "src", "app", "orlavonix"))
ap.add_argument("--log-lines", type=int, default=500, help="the message log's bound")
ap.add_argument("--channels", type=int, default=200, help="channels created per cycle")
ap.add_argument("--players", type=int, default=20, help="players added per cycle")
ap.add_argument("--texts", type=int, default=0,
                help="text messages per cycle (default: the log's bound and a fifth more)")
ap.add_argument("--hostile-rate", type=float, default=100, help="mutated packets per second")
ap.add_argument("--answer-limit", type=float, default=1.0)
ap.add_argument("--growth", type=float, default=1.5)
ap.add_argument("--keep", action="store_true",
                help="keep the runtime folder (settings, debug log, standard error); log with -d")
args = ap.parse_args()
TEXTS = args.texts or args.log_lines * 6 // 5
SANITIZED = bool(os.environ.get("ORLAVONIX_SANITIZE"))

from e2e_support import SANITIZER_REPORTS as REPORTS, Server, status_kb, wait_until  # noqa: E402
from test_window import start_xvfb  # noqa: E402

def request(path, text, timeout=5):
    """One command-socket request; the reply as Latin-1, since it carries the server's bytes."""
    deadline = time.monotonic() + timeout
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(timeout)
        # The window serves one request at a time and queues none: while it answers another
        # one, a connect is refused at once; try again until the time is up.
        while True:
            try:
                s.connect(path)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.005)
        body = text.encode("latin-1") + b"\0"
        s.sendall(struct.pack("<I", len(body)) + body)
        data = b""
        while len(data) < 4 or len(data) < 4 + struct.unpack_from("<I", data)[0]:
            chunk = s.recv(65536)
            if not chunk:
                raise AssertionError("no whole reply to %r" % text)
            data += chunk
        return data[4:4 + struct.unpack_from("<I", data)[0]].rstrip(b"\0").decode("latin-1")


# --- the settings file -----------------------------------------------------------------------


def config_image(sections):
    """The scrambled settings file: magic, then per section string[29] name, size, bytes."""
    out = bytearray(struct.pack("<I", 0x1337F113))
    for name, data in sections:
        raw = name.encode("latin-1")[:29]
        out += bytes([len(raw)]) + raw + bytes(29 - len(raw)) + struct.pack("<i", len(data)) + data
    whole = len(out) // 4 * 4
    for i in range(0, whole, 4):
        struct.pack_into("<I", out, i, struct.unpack_from("<I", out, i)[0] ^ 0x5E93C1F7)
    for i in range(whole, len(out)):
        out[i] ^= 0xF7
    return bytes(out)


# --- what the server sends: markup, 8-bit bytes, longest lengths ------------------------------

MARKUP = ('<b>bold</b>', '<img src="file:///etc/passwd">', '&amp;&lt;&#65;', '<a href="x:y">l</a>',
          '</QT><QT bgcolor="#000000">', '<table><tr><td>t</td></tr></table>', '<br><br>\r\n')
EIGHT_BIT = ('\xe9\xe8\xff\x80\x81\xa0', '\xc3\xa9 half \xc3', '\x00\x01\x1f\x7f', '\xfe\xff\xfe')


def hostile_text(rng, length):
    """A text of exactly `length` characters (each one byte on the wire)."""
    parts = []
    size = 0
    while size < length:
        piece = rng.choice((rng.choice(MARKUP), rng.choice(EIGHT_BIT), "plain words "))
        parts.append(piece)
        size += len(piece)
    return "".join(parts)[:length].replace("\x00", "0")


class Cycle:
    """One cycle's content, the same in every cycle of a run."""

    def __init__(self, seed):
        rng = random.Random(seed)
        self.channels = []
        for i in range(args.channels):
            suffix = "%03d" % i
            name = hostile_text(rng, rng.choice((8, 29 - len(suffix)))) + suffix
            parent = None if i % 10 == 0 else i // 10 * 10
            self.channels.append(dict(name=name, parent=parent, topic=hostile_text(rng, 255),
                                      description=hostile_text(rng, rng.choice((40, 4095))),
                                      codec=rng.choice((0, 1, 2, 3, 5, 8, 12)), order=rng.randrange(0, 65536),
                                      max_users=rng.choice((0, 1, 65535)),
                                      flags=rng.choice((["unregistered"], ["moderated"], [])) +
                                      (["hierarchical"] if parent is None else [])))
        self.players = ["%s%02d" % (hostile_text(rng, 27), i) for i in range(args.players)]
        self.moves = [(rng.randrange(args.players), rng.randrange(args.channels))
                      for _ in range(args.players * 3)]
        self.texts = [(hostile_text(rng, rng.choice((1, 80, 4096))), hostile_text(rng, 29),
                       rng.randrange(0, 1 << 24)) for _ in range(TEXTS)]
        self.server_name = hostile_text(rng, 29)
        self.welcome = hostile_text(rng, 255)
        self.reason = hostile_text(rng, 29)


# --- the window's command socket, probed all the time ------------------------------------------


class Prober(threading.Thread):
    def __init__(self, path):
        super().__init__(daemon=True)
        self.path = path
        self.stop = threading.Event()
        self.count = 0
        self.slowest = 0.0
        self.late = []

    def run(self):
        while not self.stop.wait(0.25):
            start = time.monotonic()
            try:
                request(self.path, "GET_USER_INFO", timeout=10)
                failed = None
            except (OSError, AssertionError) as e:
                failed = repr(e)
            took = time.monotonic() - start
            self.count += 1
            self.slowest = max(self.slowest, took)
            if failed or took > args.answer_limit:
                self.late.append((round(took, 3), failed))


def main():
    xvfb, display = start_xvfb()
    runtime = tempfile.mkdtemp(prefix="orlavonix-window-soak-")
    with open(os.path.join(runtime, "Orlavonix.Conf"), "wb") as f:
        f.write(config_image([("MessageLog V2.0 beta 1", struct.pack("<i", args.log_lines))]))
    minutes = max(args.minutes, 0.0)
    # Per connection; enough for the whole run, so the stream never stops.
    count = int(args.hostile_rate * (minutes * 60 + 600)) + 1000
    server = Server("--hostile", str(count), "--hostile-rate", str(args.hostile_rate),
                    "--seed", str(args.seed))
    sock = os.path.join(runtime, ".orlavonixclient")
    errfile = open(os.path.join(runtime, "window.err"), "w+")
    env = dict(os.environ, DISPLAY=display, ORLAVONIX_TEST_RUNTIME_DIR=runtime)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("QT_QPA_PLATFORM", None)
    link = "orlavonix://127.0.0.1:%d?nickname=soak" % server.udp_port
    window = subprocess.Popen([args.window] + (["-d"] if args.keep else []) + [link], env=env, stdout=subprocess.DEVNULL,
                              stderr=errfile)
    prober = None
    failures = []
    finished = False
    try:
        def me():
            for p in server.control("state")["players"]:
                if p.get("connected") and p.get("state") == "online":
                    return p
            return None

        def logged_in():
            return me() is not None and request(sock, "GET_USER_INFO").startswith("OK")

        if not wait_until(lambda: os.path.exists(sock) and logged_in(), 60):
            raise SystemExit("the window did not log in")
        prober = Prober(sock)
        prober.start()
        cycle = Cycle(args.seed)
        lobby = next(c["id"] for c in server.control("state")["channels"] if c["name"] == "Lobby")
        first_id = me()["id"]
        ids_seen = {first_id}
        at_bound = None
        texts_this_login = 0
        cycles = 0
        reconnects = 0
        kicks_late = 0
        hwm_by_cycle = []
        start = time.monotonic()
        end = start + minutes * 60

        def drained(timeout=120):
            """Waits until the server has no command for the window unacknowledged."""
            def empty():
                p = me()
                return p is None or p.get("pending", 0) == 0
            return wait_until(empty, timeout, step=0.1)

        while cycles < args.min_cycles or time.monotonic() < end:
            if window.poll() is not None:
                raise SystemExit("the window ended with %s in cycle %d" % (window.returncode, cycles))
            own = me()
            if own is None:
                # Lost to the hostile stream: connect again, as a user would.
                request(sock, "CONNECT " + link)
                reconnects += 1
                texts_this_login = 0
                if not wait_until(logged_in, 60):
                    raise SystemExit("the window did not log in again in cycle %d" % cycles)
                own = me()
            ids_seen.add(own["id"])
            made = []
            for c in cycle.channels:
                parent = made[c["parent"]] if c["parent"] is not None else -1
                reply = server.control("create_channel", name=c["name"], parent=parent,
                                       topic=c["topic"], description=c["description"],
                                       codec=c["codec"], order=c["order"],
                                       max_users=c["max_users"], flags=c["flags"])
                made.append(reply.get("channel"))
            bots = [server.control("add_player", nick=n, channel=made[i % len(made)])["player"]
                    for i, n in enumerate(cycle.players)]
            for who, where in cycle.moves:
                server.control("move", player=bots[who], channel=made[where], actor=0)
            server.control("move", player=own["id"], channel=made[1], actor=bots[0])
            server.control("set_server", name=cycle.server_name, welcome=cycle.welcome)
            for n, (text, sender, colour) in enumerate(cycle.texts):
                server.control("text", text=text, kind=0, target=0, **{"from": sender},
                               colour=colour)
                texts_this_login += 1
                if n % 50 == 49:
                    drained()
                if at_bound is None and texts_this_login >= args.log_lines:
                    drained()
                    at_bound = {"cycle": cycles, "hwm_kb": status_kb(window.pid, "VmHWM"),
                                "rss_kb": status_kb(window.pid, "VmRSS")}
            drained()
            server.control("move", player=own["id"], channel=lobby, actor=0)
            for i, b in enumerate(bots):
                if i % 2:
                    server.control("kick", player=b, reason=cycle.reason, actor=own["id"])
                else:
                    server.control("remove_player", player=b, reason=1)
            for ch in reversed(made):
                server.control("delete_channel", channel=ch, actor=0)
            server.control("set_server", name="Orlavonix Demo Server", welcome="Welcome")
            drained()
            # The window kicked; it connects again through its command socket once it has
            # taken the kick in.
            server.control("kick", player=own["id"], reason=cycle.reason)
            kicked = time.monotonic()
            # The notice can be lost to the mutated stream (a piece that announces more pieces
            # holds the commands after it); the connection's 30-second time-out then ends it.
            if not wait_until(lambda: not request(sock, "GET_USER_INFO").startswith("OK"), 45):
                raise SystemExit("the window did not take the kick in, cycle %d" % cycles)
            if time.monotonic() - kicked > 2:
                kicks_late += 1
            request(sock, "CONNECT " + link)
            texts_this_login = 0
            if not wait_until(logged_in, 60):
                raise SystemExit("the window did not log in after the kick, cycle %d: %r, %r" % (
                    cycles, server.control("state")["players"], request(sock, "GET_USER_INFO")))
            cycles += 1
            hwm_by_cycle.append(status_kb(window.pid, "VmHWM"))
            print("cycle %d: %.0f s, peak %d kB, rss %d kB, slowest answer %.3f s" % (
                cycles, time.monotonic() - start, hwm_by_cycle[-1],
                status_kb(window.pid, "VmRSS"), prober.slowest), flush=True)

        prober.stop.set()
        prober.join(15)
        hostile = server.control("state")["hostile"] or {}
        sent = sum(v for k, v in hostile.get("sent", {}).items() if int(k) in ids_seen)
        final_hwm = status_kb(window.pid, "VmHWM")
        final_rss = status_kb(window.pid, "VmRSS")
        quit_reply = request(sock, "QUIT")
        try:
            code = window.wait(60)
        except subprocess.TimeoutExpired:
            window.kill()
            code = "hung"
        errfile.seek(0)
        err = errfile.read().splitlines()
        reports = [l for l in err if any(r in l for r in REPORTS)]
        elapsed = (time.monotonic() - start) / 60
        print("window soak: seed %d, %.1f min, %d cycles of %d channels, %d players, %d texts; "
              "%d mutated packets to the window, %d reconnects after losing the link, "
              "%d kicks noticed only after the time-out%s" % (
                  args.seed, elapsed, cycles, args.channels, args.players, TEXTS, sent,
                  reconnects, kicks_late, " (sanitized)" if SANITIZED else ""))
        print("answers: %d, slowest %.3f s, over %.1f s or failed: %d" % (
            prober.count, prober.slowest, args.answer_limit, len(prober.late)))
        print("memory: peak %s kB when the log first reached %d lines (cycle %s), peak %d kB "
              "and resident %d kB at the end; peak per cycle %s" % (
                  at_bound and at_bound["hwm_kb"], args.log_lines,
                  at_bound and at_bound["cycle"], final_hwm, final_rss, hwm_by_cycle))
        print("sanitizer reports: %d; quit: %s, exit code %s" % (len(reports), quit_reply, code))
        if prober.late:
            failures.append("late or failed answers: %r" % prober.late[:10])
        if reports:
            failures.append("sanitizer reports:\n" + "\n".join(err[-80:]))
        if code != 0:
            failures.append("exit code %s:\n%s" % (code, "\n".join(err[-30:])))
        if at_bound is None:
            failures.append("the log never reached its bound")
        elif not SANITIZED and final_hwm > args.growth * at_bound["hwm_kb"]:
            failures.append("peak grew from %d to %d kB" % (at_bound["hwm_kb"], final_hwm))
        finished = True
    finally:
        if prober:
            prober.stop.set()
        if not finished and window.poll() is None:
            # What the window shows when it got stuck, kept with its debug log.
            subprocess.run(["import", "-display", display, "-window", "root",
                            os.path.join(runtime, "stuck.png")], timeout=60, check=False)
            args.keep = True
        if window.poll() is None:
            window.kill()
            window.wait()
        server.stop()
        xvfb.terminate()
        xvfb.wait()
        errfile.close()
        if args.keep:
            print("runtime folder kept: " + runtime)
        else:
            shutil.rmtree(runtime, True)
    for f in failures:
        print("FAILED: " + f)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    sys.exit(1 if failures else 0)


main()
