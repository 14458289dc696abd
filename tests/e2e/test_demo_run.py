"""The demo a new user starts, scripts/run, under Xvfb with a private sound server: the window
plays through desktop sound, so Alice's phrase reaches the sink's monitor; and however the demo
ends (a terminate signal to the script, Ctrl-C, or the window closed) no process of it is left.
Fails without Xvfb or the sound server tools."""

import array
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import CLI, SOURCE_DIR, free_port, rms, start_pulse_session, start_xvfb, wait_until  # noqa: E402
from test_window import request  # noqa: E402

RUN = os.path.join(SOURCE_DIR, "scripts", "run")
# The programs under test: the build folder that holds the console client.
BUILD = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(CLI))))
RATE = 22050


class DemoRunTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="orlavonix-e2e-demo-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.xvfb, display = start_xvfb()
        self.addCleanup(lambda: (self.xvfb.terminate(), self.xvfb.wait(10)))
        pulse_dir = os.path.join(self.dir, "pulse")
        self.pulse_env = start_pulse_session(self, pulse_dir)
        self.runtime = os.path.join(self.dir, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.env = dict(os.environ, **self.pulse_env, DISPLAY=display,
                        ORLAVONIX_TEST_RUNTIME_DIR=self.runtime, ORLAVONIX_BUILD_DIR=BUILD,
                        ORLAVONIX_RUN_PREBUILT="1", ORLAVONIX_PORT=str(free_port()),
                        ORLAVONIX_SOUND_PORT=str(free_port()))
        self.env.pop("QT_QPA_PLATFORM", None)

    def start_demo(self):
        """scripts/run in a process group of its own, as a terminal runs it; returns once the
        window sees Alice and Bob."""
        out = open(os.path.join(self.dir, "run.out"), "w+")
        self.addCleanup(out.close)
        demo = subprocess.Popen([RUN], env=self.env, stdout=out, stderr=subprocess.STDOUT,
                                start_new_session=True)
        self.addCleanup(self.kill_group, demo.pid)
        sock = os.path.join(self.runtime, ".orlavonixclient")

        def players():
            try:
                return request(sock, "GET_PLAYERS")
            except OSError:
                return ""
        ok = wait_until(lambda: "Alice" in players() and "Bob" in players(), 60)
        out.seek(0)
        self.assertTrue(ok, "the window never saw both demo players; scripts/run said: %r"
                        % out.read())
        return demo, sock, out

    @staticmethod
    def kill_group(pgid):
        try:
            os.killpg(pgid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def assert_nothing_left(self, demo, pgid):
        """The script ends and takes every process it started along."""
        try:
            demo.wait(30)
        except subprocess.TimeoutExpired:
            self.fail("scripts/run did not end")

        def group_empty():
            try:
                os.killpg(pgid, 0)
                return False
            except ProcessLookupError:
                return True
        if not wait_until(group_empty, 20):
            left = subprocess.run(["ps", "-o", "pid,args", "--no-headers", "-g", str(pgid)],
                                  capture_output=True, text=True).stdout
            self.fail("processes of the demo are left:\n" + left)

    def test_alice_is_heard_through_desktop_sound(self):
        demo, _, out = self.start_demo()
        out.seek(0)
        self.assertIn("desktop sound", out.read())
        # The private server's default sink is "speaker"; its monitor hears what the window
        # plays. Alice speaks a phrase of about three seconds every seven.
        rec = subprocess.Popen(["parec", "-d", "speaker.monitor", "--format=s16le",
                                "--rate=%d" % RATE, "--channels=1", "--latency-msec=50"],
                               env=dict(os.environ, **self.pulse_env), stdout=subprocess.PIPE)
        self.addCleanup(lambda: rec.poll() is None and (rec.kill(), rec.wait()))
        heard, deadline = 0.0, time.monotonic() + 30
        block = RATE // 5 * 2  # 200 ms
        while heard < 500 and time.monotonic() < deadline:
            data = rec.stdout.read(block)
            if not data:
                break
            heard = max(heard, rms(array.array("h", data[: len(data) // 2 * 2])))
        self.assertGreaterEqual(heard, 500, "the sink's monitor stayed silent (RMS %.0f)" % heard)
        demo.send_signal(signal.SIGTERM)
        self.assert_nothing_left(demo, demo.pid)

    def test_every_way_of_ending_leaves_no_process(self):
        for way in ("terminate the script", "Ctrl-C", "close the window"):
            with self.subTest(way):
                demo, sock, _ = self.start_demo()
                if way == "terminate the script":
                    demo.send_signal(signal.SIGTERM)
                elif way == "Ctrl-C":
                    os.killpg(demo.pid, signal.SIGINT)
                else:
                    self.assertTrue(request(sock, "QUIT").startswith("OK"))
                self.assert_nothing_left(demo, demo.pid)


if __name__ == "__main__":
    unittest.main()
