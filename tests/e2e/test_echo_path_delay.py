"""The echo path a client's clean-up stage knows, on the network port and on
desktop sound at each block size, against the terms bench/sound_latency.py
designs and measures for the mouth-to-ear delay: the block being captured (the
network peer hands over whole blocks, so none there), what the output keeps
queued and, on the network port, how long a microphone block waits in the
port's ring. Desktop sound runs on a private sound server.

The OSS device is not here: this machine has no OSS driver, only the sound
server's OSS emulation, whose output delay leaves out its own stream's
buffering and whose waiting input moves by a block between runs; its figures
are in docs/BENCHMARKS.md."""

import argparse
import os
import re
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
import sound_latency  # noqa: E402
from e2e_support import Server, wait_until  # noqa: E402

PAIRED = re.compile(r"Echo path ([\d.]+) ms, [\d.]+ ms of it known from the device beyond the block")
BLOCKS = (1024, 2048, 4096)
KINDS = ("net", "desktop")
SETTLE_S = 5.0  # the devices tell their figure every one to two seconds
STEADY_S = 3.0  # and a figure that held this long is the one they settled on


def pairings(path):
    try:
        with open(path, errors="replace") as f:
            return [float(m.group(1)) for m in PAIRED.finditer(f.read())]
    except FileNotFoundError:
        return []


class EchoPathDelayTest(unittest.TestCase):
    def setUp(self):
        self.run_ = sound_latency.Run(argparse.Namespace(keep=False, events=False))
        self.addCleanup(self.run_.close)
        self.run_.start_sound_server()
        self.run_.keep = len(self.run_.cleanups)

    def stage_figure(self, kind, block):
        """The echo path the stage settled on, and the designed terms of it."""
        run = self.run_
        sound_latency.set_block(block)
        server = Server()
        run.cleanups.append(server.stop)
        if kind != "net":
            for sink in ("a_mic", "a_spk"):
                run.keep_rendering(sink)
        log = os.path.join(run.dir, "%s-%d.log" % (kind, block))
        client, peer = run.client(server, "room", kind, block, "a", log, ("--echo-cancel", "on"))
        started = time.monotonic()
        self.assertTrue(wait_until(lambda: pairings(log), 20), "the stage never logged its echo path")
        # A device thread that fell behind on a busy machine holds a capture backlog
        # for up to a second, and the echo path with it; the figure to compare is
        # the one the device settles on.
        seen = {"n": 0, "at": time.monotonic()}

        def settled():
            n = len(pairings(log))
            if n != seen["n"]:
                seen["n"], seen["at"] = n, time.monotonic()
            now = time.monotonic()
            return now - started >= SETTLE_S and now - seen["at"] >= STEADY_S
        self.assertTrue(wait_until(settled, 30, step=0.2),
                        "the echo path never held for %g s: %r" % (STEADY_S, pairings(log)))
        ring_ms = None
        if peer:
            # A click's block is taken in the step whose played block has its number.
            for _ in range(5):
                peer.request_click()
                time.sleep(0.3)
            self.assertTrue(wait_until(lambda: len(peer.block_times) > peer.click_blocks[-1] + 1
                                       if len(peer.click_blocks) == 5 else False, 5))
            waits = sorted(peer.block_times[n] - t for n, t in zip(peer.click_blocks, peer.clicks))
            ring_ms = waits[len(waits) // 2] * 1000
        figure = pairings(log)[-1]
        client.send("QUIT")
        run.close_partial()
        terms, _, block_ms = sound_latency.designed(kind, block, 0, ring_ms)
        # The stage's reference is what the output device hands over, after its
        # converter, and it is brought to 8000 Hz by the microphone's own
        # converter: the converters' delay is on both sides and drops out.
        path = (0 if kind == "net" else block_ms) + terms["output_ms"] + terms.get(
            "capture_ring_ms", 0)
        return figure, path, block_ms

    def test_the_stage_knows_what_each_device_queues(self):
        rows = []
        for block in BLOCKS:
            for kind in KINDS:
                figure, path, block_ms = self.stage_figure(kind, block)
                rows.append((kind, block, figure, path, block_ms))
                print("%-7s %4d bytes: stage's echo path %6.1f ms, designed %6.1f ms (block %.1f ms)"
                      % (kind, block, figure, path, block_ms), flush=True)
        for kind, block, figure, path, block_ms in rows:
            with self.subTest(kind=kind, block=block):
                self.assertLessEqual(abs(figure - path), block_ms)


if __name__ == "__main__":
    unittest.main()
