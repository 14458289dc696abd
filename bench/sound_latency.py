#!/usr/bin/env python3
"""Mouth-to-ear latency of two console clients in the Lobby (codec 8, Speex
9.3) through the bundled server, for the three ways to reach sound: the OSS
emulation of the desktop's sound server, the network sound port, and desktop
sound; at device blocks of 1024, 2048 and 4096 bytes; for the first click of
a long burst and for the click in the tenth of ten short bursts. Beside each
figure the designed delay, term by term.

How times are taken:
- desktop sound and the OSS emulation: a private sound server with a
  microphone sink and a speaker sink per client. `sound_world` plays a click
  into the speaker client's microphone sink and times it where the client's
  capture finds it (that sink's monitor) and where the listener's sound comes
  out (its speaker sink's monitor), both through streams of 5.8 ms fragments.
- the network port: the peer of bench/cli_baseline.py, which stamps a
  microphone block when it hands it over and a played block when its first
  byte arrives (so capture and output blocks cost nothing there).

Prints one JSON object per figure on stdout, progress on stderr.
Usage: python3 bench/sound_latency.py [--kinds oss,net,desktop] [--blocks 1024,2048,4096]
Needs orlavonix-cli and sound_world built (ORLAVONIX_CLI, SOUND_WORLD override).
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
import cli_baseline  # noqa: E402
from e2e_support import RATE, SOURCE_DIR, Client, Server, environment, free_port  # noqa: E402

SESSION = os.path.join(SOURCE_DIR, "tests", "audio", "pulse-session.sh")
WORLD = os.environ.get("SOUND_WORLD", os.path.join(SOURCE_DIR, "build", "bench", "sound_world"))
PULSEDSP = "/usr/lib/x86_64-linux-gnu/pulseaudio/libpulsedsp.so"
PACKET_8K = 800  # codec 8: 5 Speex frames of 160 samples per packet
LONG_CLICKS = 4
SHORT_BURSTS = 10


def log(text):
    print(text, file=sys.stderr, flush=True)


def samples_8k_per_block(block_bytes):
    # The capture decimator makes 4 samples of every 11.
    return block_bytes / 2 * 4 / 11


def packet_wait_ms(block_bytes, left=0):
    """A burst starts with a capture block; its first packet is complete only
    when the block holding the packet's last sample has been captured."""
    per_block = samples_8k_per_block(block_bytes)
    blocks = -(-(PACKET_8K - left) // per_block)  # whole blocks to fill a packet
    return (blocks * per_block - (PACKET_8K - left)) / 8.0


def pacing_reserve_ms(block_bytes):
    """Samples the output device holds over between blocks (its 22 kHz buffer
    settles at about (33 - 0.0023 N) / 0.499 samples)."""
    n = block_bytes / 2
    return (33 - 0.0023 * n) / 0.499 / RATE * 1000


# The converters' own delay: half of each kernel at 88000 Hz.
FILTER_MS = (21.5 + 11.5) / 88000 * 1000


class Run:
    def __init__(self, args):
        self.args = args
        self.dir = tempfile.mkdtemp(prefix="orlavonix-latency-")
        self.cleanups = [] if args.keep else [lambda: shutil.rmtree(self.dir, True)]

    def close(self):
        for fn in reversed(self.cleanups):
            try:
                fn()
            except Exception as e:  # noqa: BLE001 - cleanup goes on
                log("cleanup: %r" % e)

    def start_sound_server(self):
        d = os.path.join(self.dir, "pulse")
        env = dict(os.environ, PULSE_SESSION_EXTRA_SINKS="a_mic a_spk b_mic b_spk")
        subprocess.run([SESSION, "start", d], env=env, check=True, timeout=60)
        self.cleanups.append(lambda: subprocess.run([SESSION, "stop", d], timeout=30))
        out = subprocess.run([SESSION, "env", d], capture_output=True, text=True, check=True)
        os.environ.update(dict(l.split("=", 1) for l in out.stdout.split()))

    def client(self, server, nick, kind, block, side, logfile, more=()):
        extra = ["--buffer", str(block), "--log", logfile, *more]
        env = {}
        peer = None
        if kind == "desktop":
            extra += ["--sound", "desktop:%s_mic.monitor,%s_spk" % (side, side)]
        elif kind == "oss":
            extra += ["--sound", "oss:/dev/dsp"]
            env = {"LD_PRELOAD": PULSEDSP, "PULSE_SOURCE": "%s_mic.monitor" % side,
                   "PULSE_SINK": "%s_spk" % side}
        else:
            port = free_port()
            extra += ["--sound", "net:%d:L" % port]
        with environment(env):
            c = Client(server, nick, extra=extra, sound=False)

        def end():
            try:
                c.proc.stdin.close()
                c.proc.wait(10)
            except Exception:  # noqa: BLE001
                c.proc.kill()
                c.proc.wait()
        self.cleanups.append(end)
        if kind == "net":
            peer = cli_baseline.Peer(port, record=(side == "b"))
            peer.start()
            self.cleanups.append(peer.stop)
        c.wait_event("cb_initDone")
        if peer and not peer.connected.wait(10):
            raise RuntimeError("sound port of %s never accepted" % nick)
        return c, peer

    def world(self):
        p = subprocess.Popen([WORLD, "a_mic", "a_mic.monitor", "b_spk.monitor"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.cleanups.append(lambda: (p.stdin.close(), p.wait(5)))
        events = []
        ready = threading.Event()

        def read():
            for line in p.stdout:
                if line.startswith("READY"):
                    ready.set()
                    continue
                label, t, peak = line.split()
                events.append((label, float(t), int(peak)))
        threading.Thread(target=read, daemon=True).start()
        if not ready.wait(10):
            raise RuntimeError("sound_world did not start")
        time.sleep(0.5)  # its streams settle

        def click():
            p.stdin.write("CLICK\n")
            p.stdin.flush()
        return click, events

    def keep_rendering(self, sink):
        # A null sink renders in pieces as long as its inputs' latency allows (up
        # to two seconds with none asking for less), and its monitor hands them out
        # that way; a stream that joins later may wait that long. A microphone
        # delivers all the time, in small pieces, and a sound card plays on a
        # steady clock: silence played with a short latency into every sink keeps
        # the pieces short from the start, so the clients' streams and the
        # watching streams see the steady flow a real device gives.
        p = subprocess.Popen(["pacat", "--playback", "--latency-msec=20", "--device=%s" % sink,
                              "--rate=22050", "--channels=1", "--format=s16le", "--raw",
                              "/dev/zero"])
        self.cleanups.append(lambda: (p.kill(), p.wait(5)))

    def measure(self, kind, block):
        set_block(block)
        srv = Server()
        self.cleanups.append(srv.stop)
        logs = [os.path.join(self.dir, "%s-%d-%s.log" % (kind, block, s)) for s in "ab"]
        if kind != "net":
            for sink in ("a_mic", "b_mic", "a_spk", "b_spk"):
                self.keep_rendering(sink)
            click, events = self.world()
        speaker, mic = self.client(srv, "speaker", kind, block, "a", logs[0])
        listener, ear = self.client(srv, "listener", kind, block, "b", logs[1])
        click_times = []
        self.ear_events = None
        if kind == "net":
            def click():
                mic.request_click()
        time.sleep(1.0)
        plan = []  # (label, index of the click)
        n = 0
        # One long burst: clicks once a second, the first half a second in.
        assert speaker.command("TALK ON").startswith("OK")
        t0 = time.monotonic()
        for k in range(LONG_CLICKS):
            time.sleep(max(0.0, t0 + 0.5 + k - time.monotonic()))
            click()
            plan.append(("long burst, click %d" % (k + 1), n))
            n += 1
        time.sleep(0.6)
        assert speaker.command("TALK OFF").startswith("OK")
        time.sleep(1.5)
        # Ten short bursts, one click each, 0.3 s after the key goes down.
        for b in range(SHORT_BURSTS):
            assert speaker.command("TALK ON").startswith("OK")
            time.sleep(0.3)
            click()
            plan.append(("short burst %d" % (b + 1), n))
            n += 1
            time.sleep(0.4)
            assert speaker.command("TALK OFF").startswith("OK")
            time.sleep(1.2)
        time.sleep(0.5)
        # Latency per click.
        lat = {}
        ring = {}
        if kind == "net":
            click_times = list(mic.clicks)
            # The port takes one microphone block per block step, the oldest
            # first, and sends the block it produces in the same step; so the
            # block carrying a click is taken in the step whose played block
            # has the same number. Its wait in the client's ring is the phase of
            # the two clocks plus the blocks queued ahead of it.
            for k, n in enumerate(mic.click_blocks):
                if n < len(mic.block_times):
                    ring[k] = (mic.block_times[n] - click_times[k]) * 1000
            samples = ear.samples()
            for onset, _ in cli_baseline.find_onsets(samples):
                t = ear.sample_time(onset)
                k = max((i for i, c in enumerate(click_times) if c < t), default=None)
                if k is not None and k not in lat:
                    lat[k] = (t - click_times[k]) * 1000
        else:
            mouths = [t for label, t, _ in events if label == "MOUTH"]
            for label, t, _ in events:
                if label != "EAR":
                    continue
                k = max((i for i, m in enumerate(mouths) if m < t), default=None)
                if k is not None and k not in lat:
                    lat[k] = (t - mouths[k]) * 1000
            click_times = mouths
            self.ear_events = sum(1 for e in events if e[0] == "EAR")
            if self.args.events:
                for label, t, peak in events:
                    log("%s %.4f %d" % (label, t - mouths[0] if mouths else t, peak))
        # The pre-buffer each burst started with, from the listener's log.
        pre = []  # the first pre-buffer of each burst (speak number)
        speaks = set()
        with open(logs[1], errors="replace") as f:
            for line in f:
                m = re.search(r"Pre-buffer (\d+) samples, speak (\d+)", line)
                if m and m.group(2) not in speaks:
                    speaks.add(m.group(2))
                    pre.append(int(m.group(1)))
        # What the speaker still held of the burst before, per burst.
        left = []
        with open(logs[0], errors="replace") as f:
            for line in f:
                m = re.search(r"Burst (\d+) starts behind (\d+) samples", line)
                if m:
                    left.append(int(m.group(2)))
        for c in (speaker, listener):
            c.send("QUIT")
        self.close_partial()
        return plan, lat, pre, ring, left, len(click_times)

    def close_partial(self):
        # Everything after the sound server stays for the next measurement.
        keep = self.keep
        for fn in reversed(self.cleanups[keep:]):
            try:
                fn()
            except Exception as e:  # noqa: BLE001
                log("cleanup: %r" % e)
        del self.cleanups[keep:]


def set_block(block):
    cli_baseline.BLOCK_BYTES = block
    cli_baseline.BLOCK_SAMPLES = block // 2
    cli_baseline.PERIOD = block / 2 / RATE


def designed(kind, block, prebuffer_samples, ring_ms=None, left=0):
    """The delay a burst is built with, for its first sample and so for every
    sample of it (the stream runs on at that offset)."""
    b = block / 2 / RATE * 1000
    blocks_per_packet = -(-(PACKET_8K - left) // samples_8k_per_block(block))
    terms = {
        # The first packet leaves when the capture block holding its last
        # sample is handed over: whole capture blocks from the burst's first
        # sample. The network peer stamps blocks already complete, so there
        # the first of them costs nothing. The samples the speaker still held
        # of its last burst go out first: fewer new ones complete the first
        # packet, and every new one plays that much later.
        "capture_ms": (blocks_per_packet - (1 if kind == "net" else 0)) * b + left / 8.0,
        "prebuffer_ms": prebuffer_samples / 8.0,
        # Desktop sound keeps one block queued ahead in its playback stream;
        # the OSS emulation keeps at least two of the three fragments the
        # device asks for; the peer takes blocks as they come.
        "output_ms": {"net": 0.0, "desktop": b, "oss": 2 * b}[kind],
        "resampler_ms": FILTER_MS + pacing_reserve_ms(block),
    }
    if kind == "net":
        # Measured, not designed: how long the click's microphone block waited in
        # the port's ring before the block step took it (see measure()).
        terms["capture_ring_ms"] = ring_ms if ring_ms is not None else 0.0
    # Of which the codec's packet and the wait for the block that completes it.
    terms["of_capture_packet_ms"] = PACKET_8K / 8.0
    terms["of_capture_packet_wait_ms"] = packet_wait_ms(block, left)
    terms["of_capture_left_ms"] = left / 8.0
    total = sum(v for k, v in terms.items() if not k.startswith("of_"))
    return terms, total, b


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--kinds", default="oss,net,desktop")
    ap.add_argument("--blocks", default="1024,2048,4096")
    ap.add_argument("--keep", action="store_true", help="keep the clients' debug logs")
    ap.add_argument("--events", action="store_true",
                    help="print every onset the sound server side saw, in seconds after the first click")
    args = ap.parse_args()
    run = Run(args)
    log("work folder %s" % run.dir)
    try:
        run.start_sound_server()
        run.keep = len(run.cleanups)
        for block in [int(b) for b in args.blocks.split(",")]:
            for kind in args.kinds.split(","):
                log("%s, %d-byte blocks" % (kind, block))
                plan, lat, pre, ring, left, clicks = run.measure(kind, block)
                # Bursts in order: the long one, then the ten short ones.
                for label, k in plan:
                    if not (label.endswith("click 1") or label == "short burst %d" % SHORT_BURSTS):
                        continue
                    burst = 0 if label.startswith("long") else k - LONG_CLICKS + 1
                    p = pre[burst] if burst < len(pre) else None
                    lo = left[burst] if burst < len(left) else 0
                    terms, total, b = designed(kind, block, p if p is not None else 0, ring.get(k), lo)
                    got = lat.get(k)
                    row = {"figure": "latency", "kind": kind, "block_bytes": block,
                           "block_ms": round(b, 1), "burst": label,
                           "measured_ms": round(got, 1) if got is not None else None,
                           "designed_ms": round(total, 1),
                           "terms": {t: round(v, 1) for t, v in terms.items()},
                           "prebuffer_samples": p,
                           "left_samples": lo,
                           "window_ms": [round(total - 10, 1), round(total + b + 10, 1)],
                           "inside": got is not None and total - 10 <= got <= total + b + 10,
                           "long_burst_ms": [round(lat[i], 1) if i in lat else None
                                             for _, i in plan[:LONG_CLICKS]],
                           "clicks_timed": clicks,
                           "ear_events": run.ear_events,
                           "loadavg": cli_baseline.loadavg()}
                    print(json.dumps(row), flush=True)
    finally:
        run.close()


if __name__ == "__main__":
    main()
