"""End-to-end desktop sound: two console clients on a private sound server
(null sinks stand in for microphones and speakers) talking through the
bundled voice server. A tone played into one client's source must come out
of the other client's sink. Without the sound server tools this fails."""

import array
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import (CLI, Client, Server, dominant, rms,  # noqa: E402
                         start_pulse_session, tone, wait_until)  # noqa: E402

TONE = 600
CANDIDATES = [TONE, 300, 900, 1200, 1800]


class DesktopSoundTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="orlavonix-e2e-desktop-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        server_dir = os.path.join(self.dir, "server")
        self.pulse_env = start_pulse_session(self, server_dir, "alice_mic alice_speaker")
        # The clients started below inherit the private server.
        saved = {k: os.environ.get(k) for k in self.pulse_env}
        os.environ.update(self.pulse_env)

        def restore():
            for k, v in saved.items():
                if v is None:
                    os.environ.pop(k, None)
                else:
                    os.environ[k] = v
        self.addCleanup(restore)
        self.server = Server()
        self.addCleanup(self.server.stop)

    def stream_count(self, kind):
        out = subprocess.run(["pactl", "list", "short", kind], capture_output=True, text=True,
                             timeout=10).stdout
        return len([l for l in out.splitlines() if l.strip()])

    def background(self, args, stdout=subprocess.DEVNULL):
        p = subprocess.Popen(args, stdout=stdout, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        return p

    def client(self, nick, sound):
        c = Client(self.server, nick, sound=False, extra=["--sound", sound, "--buffer", "2048"])
        self.addCleanup(lambda: c.proc.poll() is None and c.proc.kill())
        c.wait_event("cb_initDone")
        return c

    def test_device_list_names_the_sessions_sinks_and_sources(self):
        out = subprocess.run([CLI, "--list-devices"], capture_output=True, text=True, timeout=30)
        self.assertEqual(out.returncode, 0, out.stderr)
        devices = [json.loads(l) for l in out.stdout.splitlines()]
        sinks = {d["name"] for d in devices if d["device"] == "sink"}
        sources = {d["name"]: d for d in devices if d["device"] == "source"}
        self.assertEqual(sinks, {"speaker", "mic", "alice_mic", "alice_speaker"})
        for s in sinks:
            self.assertTrue(sources[s + ".monitor"]["monitor"])
        self.assertTrue(all(d["description"] for d in devices))

    def test_tone_into_one_clients_source_comes_out_of_the_others_sink(self):
        # Nothing stored and no /dev/dsp: "auto" must come to desktop sound.
        self.assertFalse(os.path.exists("/dev/dsp"),
                         "this test needs a machine without /dev/dsp for --sound auto")
        alice = self.client("alice", "desktop:alice_mic.monitor,alice_speaker")
        bob = self.client("bob", "auto")  # the default source and sink: mic and speaker
        self.assertTrue(wait_until(lambda: self.stream_count("sink-inputs") >= 2, 10),
                        "both clients play to their sinks")

        mic_file = os.path.join(self.dir, "alice-mic.raw")
        with open(mic_file, "wb") as f:
            f.write(array.array("h", tone(TONE, 20, 8000)).tobytes())
        heard_file = os.path.join(self.dir, "bob-speaker.raw")
        before = self.stream_count("source-outputs")
        with open(heard_file, "wb") as out:
            rec = self.background(["parecord", "--latency-msec=20", "--device=speaker.monitor",
                                   "--rate=22050", "--channels=1", "--format=s16le", "--raw"],
                                  stdout=out)
        self.assertTrue(wait_until(lambda: self.stream_count("source-outputs") > before, 10))
        feed = self.background(["pacat", "--playback", "--latency-msec=20", "--device=alice_mic",
                                "--rate=22050", "--channels=1", "--format=s16le", "--raw",
                                mic_file])
        self.assertTrue(alice.command("TALK ON").startswith("OK"))
        alice_id = next(p["id"] for p in self.server.control("state")["players"]
                        if p["nick"] == "alice")
        bob.wait_event("cb_SpeakStartStop", playerId=alice_id, talking=1, timeout=20)

        def loud_windows():
            data = array.array("h")
            with open(heard_file, "rb") as f:
                raw = f.read()
            data.frombytes(raw[:len(raw) // 2 * 2])
            w = 2205
            return [data[i:i + w] for i in range(0, len(data) - w, w) if rms(data[i:i + w]) > 600]

        self.assertTrue(wait_until(lambda: len(loud_windows()) >= 20, 30),
                        "too little of alice's tone came out of bob's sink")
        self.assertTrue(alice.command("TALK OFF").startswith("OK"))
        rec.kill()
        feed.kill()
        windows = loud_windows()[2:-2]  # away from the edges of the burst
        hits = sum(dominant(list(w), CANDIDATES) == TONE for w in windows)
        self.assertGreaterEqual(hits, 0.9 * len(windows),
                                "the tone arrived at the wrong pitch in %d of %d windows"
                                % (len(windows) - hits, len(windows)))
        for c in (alice, bob):
            self.assertEqual(c.quit(), 0)


if __name__ == "__main__":
    unittest.main()
