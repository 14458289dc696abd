"""Spoken messages, end to end: the windowed program on a private sound server, with the real
speech service (speech-dispatcher with espeak-ng) playing to the sink "speaker". The window's
microphone is that sink's monitor, a loudspeaker heard in the room, and it sends by voice
activation. A console client sends a text message; its words must come out of the sink, and the
bundled server must receive no voice from the window while they play. A tone played into the
same sink afterwards does open the gate: the microphone hears the sink, so the silence was the
gate's doing. The speech option is set in the Settings dialog by its access keys."""

import array
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import (Client, rms, start_pulse_session, tone,  # noqa: E402
                         wait_until)
from test_window import WindowTestCase  # noqa: E402

WINDOW_SIZE = 2205  # 0.1 s at 22050 Hz


class WindowSpeech(WindowTestCase):
    PREFIX = "orlavonix-speech-e2e-"

    def setUp(self):
        super().setUp()
        for tool in ("speech-dispatcher", "pactl", "parecord", "pacat", "xdotool"):
            self.assertTrue(shutil.which(tool), "%s is missing (scripts/install-deps)" % tool)
        pulse_dir = os.path.join(self.dir, "pulse")
        self.pulse = start_pulse_session(self, pulse_dir, "room_out")
        # The window hears the speaker and plays its own sounds elsewhere.
        self.pactl("set-default-source", "speaker.monitor")
        self.pactl("set-default-sink", "room_out")

    def penv(self, **extra):
        return dict(os.environ, **self.pulse, **extra)

    def pactl(self, *args):
        subprocess.run(["pactl", *args], env=self.penv(), check=True, timeout=20)

    def background(self, args, env, stdout=subprocess.DEVNULL):
        p = subprocess.Popen(args, env=env, stdout=stdout, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        return p

    def start_speech_service(self):
        """Our own speech service, on the private runtime folder where the window looks for it,
        playing to "speaker"."""
        log_dir = os.path.join(self.dir, "speechd")
        os.makedirs(log_dir)
        spd = self.background(["speech-dispatcher", "-s", "-t", "0", "-L", log_dir],
                              self.penv(PULSE_SINK="speaker"))
        sock = os.path.join(self.pulse["XDG_RUNTIME_DIR"], "speech-dispatcher", "speechd.sock")
        self.assertTrue(wait_until(lambda: os.path.exists(sock) or spd.poll() is not None, 20),
                        "speech-dispatcher did not start")
        self.assertIsNone(spd.poll(), "speech-dispatcher ended")

    def voice_in(self):
        return self.server.control("state")["totals"].get("voice_in", 0)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.window_env(), capture_output=True,
                              text=True, timeout=20).stdout

    def find(self, title, timeout=20):
        found = []

        def look():
            found[:] = self.xdotool("search", "--onlyvisible", "--name", "^%s$" % title).split()
            return bool(found)
        self.assertTrue(wait_until(look, timeout, 0.1), "the window \"%s\" did not open" % title)
        return found[-1]

    def keys(self, wid, *keys):
        self.xdotool("windowfocus", "--sync", wid)
        for k in keys:
            self.xdotool("key", "--clearmodifiers", k)
            time.sleep(0.15)  # one key per turn of the program's event loop

    def speak_always(self, main_id):
        """Settings > Options, the Other page, "Speak text messages and events": Always, Ok."""
        self.keys(main_id, "alt+e", "o")
        wid = self.find("Settings")
        self.keys(wid, "alt+t", "alt+x", "End", "Return")
        self.assertTrue(wait_until(lambda: not self.xdotool("search", "--onlyvisible", "--name",
                                                            "^Settings$").split(), 10),
                        "the settings dialog did not close")

    def stream_count(self, kind):
        out = subprocess.run(["pactl", "list", "short", kind], env=self.penv(),
                             capture_output=True, text=True, timeout=10).stdout
        return len([line for line in out.splitlines() if line.strip()])

    def record(self, path):
        with open(path, "wb") as out:
            return self.background(["parecord", "--latency-msec=20", "--device=speaker.monitor",
                                    "--rate=22050", "--channels=1", "--format=s16le", "--raw"],
                                   self.penv(), stdout=out)

    @staticmethod
    def loudness(path):
        with open(path, "rb") as f:
            raw = f.read()
        data = array.array("h")
        data.frombytes(raw[:len(raw) // 2 * 2])
        return [rms(data[i:i + WINDOW_SIZE]) for i in range(0, len(data) - WINDOW_SIZE, WINDOW_SIZE)]

    def test_spoken_message_reaches_the_sink_and_never_the_channel(self):
        self.start_speech_service()
        link = "orlavonix://127.0.0.1:%d?nickname=listener" % self.server.udp_port
        env = self.window_env(**self.pulse)
        env.pop("ORLAVONIX_SOUND", None)
        self.start_window(link, env=env, quiet=True)
        self.assertTrue(wait_until(lambda: self.player("listener") is not None, 30),
                        "the window did not log in")
        main_id = self.find("Orlavonix 2")
        self.speak_always(main_id)

        sender = Client(self.server, "bob", sound=False,
                        link_extra="?loginname=admin?password=admin")
        self.addCleanup(lambda: sender.proc.poll() is None and sender.proc.kill())
        sender.wait_event("cb_initDone")
        heard = os.path.join(self.dir, "speaker.raw")
        recorders = self.stream_count("source-outputs")
        rec = self.record(heard)
        self.assertTrue(wait_until(lambda: self.stream_count("source-outputs") > recorders, 10),
                        "the recorder did not start")
        before = self.voice_in()
        reply = sender.command("SEND_TEXT_MESSAGE the harbour at noon, please check the settings")
        self.assertTrue(reply.startswith("OK"), reply)

        # The words play for a second or more; the server hears nothing from the window.
        self.assertTrue(wait_until(lambda: sum(l > 300 for l in self.loudness(heard)) >= 10, 30),
                        "the spoken message did not come out of the sink")
        self.assertTrue(wait_until(lambda: self.loudness(heard)[-8:] and
                                   max(self.loudness(heard)[-8:]) < 100, 30),
                        "the speech did not end")
        # Silence has no event to wait for: the gate's tail (0.4 s) and any voice still on its
        # way have had their time after this.
        time.sleep(1.0)
        self.assertEqual(self.voice_in(), before, "the window sent its own speech as voice")
        rec.kill()

        # The same sink, a tone this time: the microphone hears it and voice activation sends.
        tone_file = os.path.join(self.dir, "tone.raw")
        with open(tone_file, "wb") as f:
            f.write(array.array("h", tone(600, 3, 12000)).tobytes())
        self.background(["pacat", "--playback", "--device=speaker", "--rate=8000",
                         "--channels=1", "--format=s16le", "--raw", tone_file], self.penv())
        self.assertTrue(wait_until(lambda: self.voice_in() > before, 20),
                        "the tone did not open the gate: the test proves nothing")
        self.assertEqual(sender.quit(), 0)


if __name__ == "__main__":
    unittest.main()
