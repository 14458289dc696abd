"""The echo path a client's clean-up stage pairs for, on each device kind and
block size, against the terms bench/sound_latency.py designs and measures for
the mouth-to-ear delay: the block being captured (on the network port, the
wait for the peer's next microphone block instead), what the output keeps
queued and, on the network port, how long a microphone block waits in the
port's ring. Desktop sound and the OSS device run on a private sound server,
the OSS device through the server's OSS emulation (there is no OSS driver)."""

import argparse
import math
import os
import re
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
import cli_baseline  # noqa: E402
import sound_latency  # noqa: E402
from e2e_support import Server, wait_until  # noqa: E402

PAIRED = re.compile(r"Echo path ([\d.]+) ms, [\d.]+ ms of it known from the device beyond the block")
BLOCKS = (1024, 2048, 4096)
KINDS = ("net", "desktop", "oss")
SETTLE_S = 5.0  # the devices tell their figure every one to two seconds


def pairings(path):
    try:
        with open(path, errors="replace") as f:
            return [float(m.group(1)) for m in PAIRED.finditer(f.read())]
    except FileNotFoundError:
        return []


class EchoPathDelayTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(sound_latency.PULSEDSP):
            self.fail("the sound server's OSS emulation %s is missing" % sound_latency.PULSEDSP)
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
        time.sleep(max(0.0, started + SETTLE_S - time.monotonic()))
        ring_ms = phase_ms = None
        if peer:
            # A click's block is taken in the step whose played block has its number.
            for _ in range(5):
                peer.request_click()
                time.sleep(0.3)
            self.assertTrue(wait_until(lambda: len(peer.block_times) > peer.click_blocks[-1] + 1
                                       if len(peer.click_blocks) == 5 else False, 5))
            waits = sorted(peer.block_times[n] - t for n, t in zip(peer.click_blocks, peer.clicks))
            ring_ms = waits[len(waits) // 2] * 1000
            # A played block's echo leaves with the peer's next microphone block:
            # the peer's own share of the path, as a card's capture block is.
            period = sound_latency.cli_baseline.PERIOD
            phases = sorted((math.ceil((peer.block_times[n] - peer.started) / period) * period
                             + peer.started - peer.block_times[n]) for n in peer.click_blocks)
            phase_ms = phases[len(phases) // 2] * 1000
        figure = pairings(log)[-1]
        client.send("QUIT")
        run.close_partial()
        terms, _, block_ms = sound_latency.designed(kind, block, 0, ring_ms)
        # The stage's reference is what the output device hands over, after its
        # converter, and it is brought to 8000 Hz by the microphone's own
        # converter: the converters' delay is on both sides and drops out.
        path = (phase_ms if kind == "net" else block_ms) + terms["output_ms"] + terms.get(
            "capture_ring_ms", 0)
        return figure, path, block_ms

    def test_the_stage_pairs_for_what_each_device_queues(self):
        rows = []
        for block in BLOCKS:
            for kind in KINDS:
                figure, path, block_ms = self.stage_figure(kind, block)
                rows.append((kind, block, figure, path, block_ms))
                print("%-7s %4d bytes: stage's echo path %6.1f ms, designed %6.1f ms (block %.1f ms)"
                      % (kind, block, figure, path, block_ms), flush=True)
        for kind, block, figure, path, block_ms in rows:
            with self.subTest(kind=kind, block=block):
                if kind == "oss":
                    # The emulation's output delay leaves out the buffering of its own
                    # stream on the server (the design counts two fragments, it tells
                    # almost none): its figure is short, never beyond the design.
                    self.assertGreaterEqual(figure, block_ms - 1.0)
                    self.assertLessEqual(figure, path + 1.0)
                else:
                    self.assertLessEqual(abs(figure - path), block_ms)


if __name__ == "__main__":
    unittest.main()
