"""The first start of the window under Xvfb, on a private sound server whose default source
hears what is played into the "mic" null sink: the setup's meter rises with a tone, its test
sound comes out of the default sink, the key is chosen as the key dialogs choose one, finishing
writes the choices (read back by the program's own section readers) and opens the connect
dialog, Escape writes the dismissal alone, the second start shows no setup, and a start with a
server link connects at once and leaves the setup for later. Without Xvfb, xdotool or the sound server tools this fails."""

import array
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import (SOURCE_DIR, Server, dominant, rms, start_pulse_session,  # noqa: E402
                         tone, wait_until)
from test_window import WINDOW, WindowTestCase, request  # noqa: E402

READER = os.environ.get("ORLAVONIX_SETTINGS_READER",
                        os.path.join(SOURCE_DIR, "build", "tests", "e2e", "orlavonix-settings-reader"))
SETUP_TITLE = "Getting Started"
METER_GREEN = (0, 170, 0)


def green_pixels(ppm):
    """Pixels of the meter's bar colour in a binary PPM picture."""
    fields = []
    pos = 0
    while len(fields) < 4:  # magic, width, height, maximum
        while ppm[pos:pos + 1].isspace():
            pos += 1
        if ppm[pos:pos + 1] == b"#":
            pos = ppm.index(b"\n", pos) + 1
            continue
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise AssertionError("not an 8-bit PPM picture: %r" % fields)
    data = ppm[pos + 1:]
    rgb = bytes(METER_GREEN)
    return sum(1 for i in range(0, len(data) - 2, 3) if data[i:i + 3] == rgb)


class FirstStartTest(WindowTestCase):
    PREFIX = "orlavonix-first-start-"

    def setUp(self):
        super().setUp()
        for tool in ("xdotool", "import", "pacat", "parecord"):
            self.assertTrue(shutil.which(tool), "%s is not installed" % tool)
        self.assertTrue(os.path.exists(READER), "build orlavonix-settings-reader first")
        self.assertFalse(os.path.exists("/dev/dsp"),
                         "this test needs a machine without /dev/dsp: the setup must offer "
                         "desktop sound first")
        self.pulse_dir = tempfile.mkdtemp(prefix="orlavonix-first-start-pulse-")
        self.pulse_env = start_pulse_session(self, self.pulse_dir)
        self.settings = os.path.join(self.dir, "Orlavonix.Conf")

    def env(self):
        env = self.window_env(ORLAVONIX_FIRST_START="1", **self.pulse_env)
        env.pop("ORLAVONIX_SOUND", None)
        return env

    def pulse(self, args, **kw):
        return subprocess.run(args, env=dict(os.environ, **self.pulse_env), **kw)

    def background(self, args, stdout=subprocess.DEVNULL):
        p = subprocess.Popen(args, env=dict(os.environ, **self.pulse_env), stdout=stdout,
                             stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        return p

    def streams(self, kind):
        out = self.pulse(["pactl", "list", "short", kind], capture_output=True, text=True,
                         timeout=10).stdout
        return len([l for l in out.splitlines() if l.strip()])

    def start(self, *args):
        """The window with its output in a log of the test's own, shown when a wait fails."""
        self.log_path = os.path.join(self.dir, "window-%d.log" % len(getattr(self, "procs", [])))
        log = open(self.log_path, "w")
        self.addCleanup(log.close)
        proc = subprocess.Popen([WINDOW, *args], env=self.env(), stdout=log,
                                stderr=subprocess.STDOUT)
        self.addCleanup(self._stop, proc)
        self.procs = getattr(self, "procs", []) + [proc]
        return proc

    def debug_log(self):
        """The end of the window's debug log, which says what its sound devices did."""
        try:
            with open(os.path.join(self.dir, "ZQClient.log"), errors="replace") as f:
                return "its debug log ends:\n" + f.read()[-3000:]
        except OSError as e:
            return "no debug log (%s)" % e

    def window_state(self):
        with open(self.log_path, errors="replace") as f:
            tail = f.read()[-2000:]
        return "window exit status %r, its output:\n%s" % (self.procs[-1].poll(), tail)

    def windows(self, name):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                              env=self.env(), capture_output=True, text=True).stdout.split()

    def wait_window(self, name, timeout=30):
        found = []

        def look():
            found[:] = self.windows(name)
            return found
        self.assertTrue(wait_until(look, timeout),
                        "no window %r appeared; %s" % (name, self.window_state()))
        return found[0]

    def keys(self, window, *keys):
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env(), timeout=10)
        subprocess.run(["xdotool", "key", "--delay", "100", *keys], env=self.env(), check=True,
                       timeout=30)

    def read_settings(self):
        out = subprocess.run([READER, self.settings], capture_output=True, text=True, timeout=10)
        self.assertEqual(out.returncode, 0, out.stderr)
        return json.loads(out.stdout)

    def green(self, window):
        shot = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], env=self.env(),
                              capture_output=True, timeout=20)
        self.assertEqual(shot.returncode, 0, shot.stderr)
        return green_pixels(shot.stdout)

    def quit(self, window_proc):
        self.assertTrue(request(self.socket, "QUIT").startswith("OK"))
        self.assertEqual(window_proc.wait(30), 0)

    def test_setup_meter_test_sound_finish_and_the_second_start(self):
        window = self.start()
        setup = self.wait_window(SETUP_TITLE)
        self.assertFalse(os.path.exists(self.settings), "nothing is written before a choice")

        # Silence: the meter stays on its floor.
        self.assertTrue(wait_until(lambda: self.streams("source-outputs") >= 1, 10),
                        "the setup records from the default source")
        time.sleep(0.3)
        self.assertEqual(self.green(setup), 0)
        # The tone reaches the source (a reference recorder notes when); within a second of
        # that the meter shows it.
        reached = []
        ref = self.background(["parecord", "--latency-msec=20", "--device=mic.monitor",
                               "--rate=22050", "--channels=1", "--format=s16le", "--raw"],
                              stdout=subprocess.PIPE)

        def watch():
            while not reached:
                chunk = ref.stdout.read(882)
                if not chunk:
                    return
                samples = array.array("h")
                samples.frombytes(chunk[:len(chunk) // 2 * 2])
                if len(samples) and rms(samples) > 1000:
                    reached.append(time.monotonic())
        threading.Thread(target=watch, daemon=True).start()
        self.assertTrue(wait_until(lambda: self.streams("source-outputs") >= 2, 10))
        mic = os.path.join(self.dir, "mic.raw")
        with open(mic, "wb") as f:
            f.write(array.array("h", tone(600, 20, 8000)).tobytes())
        self.background(["pacat", "--playback", "--latency-msec=20", "--device=mic",
                         "--rate=22050", "--channels=1", "--format=s16le", "--raw", mic])
        self.assertTrue(wait_until(lambda: reached, 10), "the tone did not reach the source")
        risen = []

        def meter_up():
            up = self.green(setup) > 200
            if up:
                risen.append(time.monotonic())  # once the picture is taken: never too early
            return up
        self.assertTrue(wait_until(meter_up, 10), "the meter did not rise")
        print("meter rose %.2f s after the tone reached the source" % (risen[0] - reached[0]))
        self.assertLessEqual(risen[0] - reached[0], 1.0,
                             "the meter took longer than a second; " + self.debug_log())
        ref.kill()

        # "Play a test sound" comes out of the default sink, which is desktop sound's.
        heard = os.path.join(self.dir, "speaker.raw")
        recs = self.streams("source-outputs")
        with open(heard, "wb") as out:
            rec = self.background(["parecord", "--latency-msec=20", "--device=speaker.monitor",
                                   "--rate=22050", "--channels=1", "--format=s16le", "--raw"],
                                  stdout=out)
        self.assertTrue(wait_until(lambda: self.streams("source-outputs") > recs, 10))
        self.keys(setup, "alt+p")

        def test_sound_windows():
            data = array.array("h")
            with open(heard, "rb") as f:
                raw = f.read()
            data.frombytes(raw[:len(raw) // 2 * 2])
            w = 2205
            return [data[i:i + w] for i in range(0, len(data) - w, w) if rms(data[i:i + w]) > 1000]
        self.assertTrue(wait_until(lambda: len(test_sound_windows()) >= 5, 10),
                        "the test sound did not reach the sink's monitor")
        rec.kill()
        hits = [dominant(list(w), [660, 600, 300, 900, 1200]) for w in test_sound_windows()]
        self.assertGreaterEqual(hits.count(660), 0.8 * len(hits), hits)

        # Next, push to talk with a key chosen as the key dialogs choose one, next, the
        # nickname, finish.
        self.keys(setup, "alt+n", "alt+t", "alt+k")
        chooser = self.wait_window("Choose Key", 10)
        subprocess.run(["xdotool", "windowfocus", "--sync", chooser], env=self.env(), timeout=10)
        subprocess.run(["xdotool", "keydown", "F9"], env=self.env(), check=True, timeout=10)
        time.sleep(0.2)  # held long enough for the key sampler
        subprocess.run(["xdotool", "keyup", "F9"], env=self.env(), check=True, timeout=10)
        self.assertTrue(wait_until(lambda: not self.windows("Choose Key"), 10))
        self.keys(setup, "alt+n")
        subprocess.run(["xdotool", "type", "--delay", "40", "Newcomer"], env=self.env(),
                       check=True, timeout=30)
        self.keys(setup, "alt+f")
        self.wait_window("Connect To Server")
        s = self.read_settings()
        self.assertEqual(s["first_start"], "finished")
        self.assertEqual((s["device"]["kind"], s["device"]["name"]), (2, "default"))
        self.assertTrue(s["volumes"]["push_to_talk"])
        self.assertEqual(s["push_to_talk_key"], "F9")
        self.assertEqual(s["nickname"], "Newcomer")
        connect = self.windows("Connect To Server")[0]
        self.keys(connect, "Escape")
        self.quit(window)

        # The second start shows no setup.
        window = self.start()
        self.wait_window("Orlavonix 2")
        self.assertFalse(wait_until(lambda: self.windows(SETUP_TITLE), 3), "the setup came again")
        self.quit(window)
        self.assertEqual(self.read_settings()["nickname"], "Newcomer")

    def test_escape_on_the_first_page_writes_the_dismissal_alone(self):
        window = self.start()
        setup = self.wait_window(SETUP_TITLE)
        self.keys(setup, "Escape")
        self.assertTrue(wait_until(lambda: "first_start" in self.read_settings(), 10))
        s = self.read_settings()
        self.assertEqual(s["first_start"], "dismissed")
        self.assertEqual(s["sections"], ["DesktopSound V1.0 beta 1", "FirstStart V2.0 beta 1"])
        self.assertNotIn("volumes", s)
        self.assertFalse(self.windows("Connect To Server"))
        self.quit(window)
        window = self.start()
        self.wait_window("Orlavonix 2")
        self.assertFalse(wait_until(lambda: self.windows(SETUP_TITLE), 3), "the setup came again")
        self.quit(window)

    def test_no_setup_and_a_server_link_make_the_setup_wait_for_a_plain_start(self):
        window = self.start("--no-setup")
        self.wait_window("Orlavonix 2")
        self.assertTrue(wait_until(lambda: self.read_settings().get("first_start") == "waiting",
                                   10))
        self.assertFalse(self.windows(SETUP_TITLE))
        self.quit(window)

        link = "orlavonix://127.0.0.1:%d?nickname=Linked" % self.server.udp_port
        window = self.start(link)
        self.assertTrue(wait_until(lambda: any(p["nick"] == "Linked" for p in
                                               self.server.control("state")["players"]), 20),
                        "the link did not connect")
        self.assertFalse(self.windows(SETUP_TITLE))
        self.assertEqual(self.read_settings()["first_start"], "waiting")
        self.quit(window)
        # The next start without a link shows it.
        window = self.start()
        setup = self.wait_window(SETUP_TITLE)
        self.keys(setup, "Escape")
        self.assertTrue(wait_until(lambda: self.read_settings().get("first_start") == "dismissed",
                                   10))
        self.quit(window)


if __name__ == "__main__":
    unittest.main()
