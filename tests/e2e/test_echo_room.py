"""End-to-end echo: one client's sound port plays what its client plays back
into its microphone (a loudspeaker in a room), after the room's own delay. The
far end talks and listens for itself coming back, with that client's echo
cancellation off and then on."""

import math
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import RATE, Client, Server, rms  # noqa: E402

SENTENCES = ("Can you hear me clearly now, or is there still an echo on the line? "
             "The weather is fine today and we will meet at the harbour at noon. "
             "Please check the settings before you connect to the server again.")


def speech(seconds=None):
    """The far end's voice from espeak-ng at 22050 Hz, peaks at about a third of full scale;
    repeated (with a third of a second between) to last SECONDS when given."""
    raw = subprocess.run(
        "espeak-ng -v en-us -s 160 --stdout '%s' | sox -t wav - -t raw -e signed -b 16 -c 1 -r %d -"
        % (SENTENCES, RATE), shell=True, check=True, capture_output=True).stdout
    samples = [int.from_bytes(raw[i:i + 2], "little", signed=True) for i in range(0, len(raw) - 1, 2)]
    peak = max(1, max(abs(x) for x in samples))
    once = [int(x * 10000 / peak) for x in samples]
    if seconds is None:
        return once
    out = []
    while len(out) < seconds * RATE:
        out += once + [0] * (RATE // 3)
    return out[: int(seconds * RATE)]


class EchoRoomTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)

    def client(self, nick, extra=()):
        c = Client(self.server, nick, extra=extra)
        self.addCleanup(lambda: c.proc.poll() is None and c.proc.kill())
        self.addCleanup(c.peer.stop)
        c.wait_event("cb_initDone")
        self.assertTrue(c.peer.connected.wait(10), "sound port of %s" % nick)
        return c

    def far_end_hears_itself(self, far, voice, cancel, room_delay, since):
        """Starts the room's client, lets the far end talk, returns the RMS of
        what the far end heard from SINCE seconds of its talk to the end of it."""
        room = self.client("room-" + cancel, extra=("--echo-cancel", cancel))
        room.peer.echo_delay = room_delay
        room.peer.echo_gain = 0.5
        self.assertTrue(room.command("TALK ON").startswith("OK"))
        self.assertTrue(far.command("TALK ON").startswith("OK"))
        start = time.monotonic()
        far.peer.play(voice)
        length = len(voice) / RATE
        time.sleep(length + 1.5)  # the voice plays in real time, then the way back drains
        self.assertTrue(far.command("TALK OFF").startswith("OK"))
        heard = far.peer.recorded(start + since)
        self.assertEqual(room.quit(), 0)
        return rms(heard[: int((length - since) * RATE)])

    def drop(self, voice, room_delay, since):
        far = self.client("far")
        off = self.far_end_hears_itself(far, voice, "off", room_delay, since)
        on = self.far_end_hears_itself(far, voice, "on", room_delay, since)
        self.assertGreater(off, 500, "the room must echo loudly enough to measure")
        drop = 20 * math.log10(off / max(on, 1e-9))
        print("room %d ms, from second %g: far end hears itself at %.0f RMS off, %.0f RMS on, "
              "%.1f dB lower" % (room_delay * 1000, since, off, on, drop))
        return drop

    def test_far_end_hears_itself_far_less_with_echo_cancellation(self):
        voice = speech()
        self.assertGreater(len(voice), 8 * RATE, "espeak-ng gave too little speech")
        self.assertGreaterEqual(self.drop(voice, 0.0, 3.0), 25.0)

    def test_a_room_of_120_ms_is_cancelled_from_the_third_second(self):
        self.assertGreaterEqual(self.drop(speech(12), 0.120, 3.0), 25.0)

    def test_a_room_beyond_the_filter_is_cancelled_from_the_twentieth_second(self):
        # 300 ms of room alone lies beyond the canceller's filter.
        self.assertGreaterEqual(self.drop(speech(30), 0.300, 20.0), 25.0)


if __name__ == "__main__":
    unittest.main()
