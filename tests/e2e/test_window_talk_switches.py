"""Push-to-talk from the command line: the windowed program runs under Xvfb with a network
sound port, logged in to the bundled server next to a console listener; a second process
"orlavonix --talk on|off|toggle" / "--mute-mic toggle" drives it through the command socket,
as a desktop shortcut would on a desktop whose keys the sampler cannot read."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import Client, SoundPeer, free_port, wait_until  # noqa: E402
from test_window import WINDOW, WindowTestCase, request  # noqa: E402


class TalkSwitches(WindowTestCase):
    PREFIX = "orlavonix-talk-e2e-"

    def switch(self, *args, runtime_dir=None):
        """One run of "orlavonix ARGS": exit code, standard output, standard error."""
        p = subprocess.run([WINDOW, *args], env=self.window_env(runtime_dir),
                           capture_output=True, text=True, timeout=30)
        return p.returncode, p.stdout, p.stderr

    def test_no_running_copy_takes_no_lock_and_fails(self):
        empty = tempfile.mkdtemp(prefix="orlavonix-talk-none-")
        self.addCleanup(shutil.rmtree, empty, True)
        for args in (["--talk", "on"], ["--talk=toggle"], ["--mute-mic", "toggle"]):
            code, out, err = self.switch(*args, runtime_dir=empty)
            self.assertNotEqual(code, 0, args)
            self.assertIn("Orlavonix is not running", err)
            self.assertEqual(os.listdir(empty), [], "nothing may be left behind: lock, socket, data")
        code, _, err = self.switch("--talk", "loud", runtime_dir=empty)
        self.assertEqual(code, 2)
        self.assertIn("--talk takes one of: on, off, toggle", err)

    def test_shortcut_switches_drive_the_running_window(self):
        sound_port = free_port()
        link = "orlavonix://127.0.0.1:%d?nickname=winuser" % self.server.udp_port
        window = self.start_window(link,
                                   env=self.window_env(ORLAVONIX_SOUND="net:%d:L" % sound_port))
        peer = SoundPeer(sound_port)  # a silent microphone: voice activation never opens
        peer.start()
        self.addCleanup(peer.stop)
        self.assertTrue(wait_until(lambda: self.player("winuser") is not None, 20),
                        "the window did not log in")
        self.assertTrue(peer.connected.wait(10), "the window's sound port")
        self.assertTrue(wait_until(lambda: os.path.exists(self.socket), 10))
        me = self.player("winuser")["id"]

        # Talking shows where voice is played: the listener needs a sound port of its own.
        listener = Client(self.server, "listener")
        self.addCleanup(listener.quit)
        listener.wait_event("cb_initDone")
        self.assertTrue(listener.peer.connected.wait(10), "the listener's sound port")

        # Held on: the window sends although its send method is voice activation and the
        # microphone is silent; the listener sees it talk.
        code, out, err = self.switch("--talk", "on")
        self.assertEqual((code, out.strip()), (0, "talk: on"), err)
        listener.wait_event("cb_SpeakStartStop", timeout=15, playerId=me, talking=1)
        self.assertIsNotNone(self.player("winuser"), "the words must not become a connection")

        code, out, _ = self.switch("--talk", "toggle")
        self.assertEqual((code, out.strip()), (0, "talk: off"))
        listener.wait_event("cb_SpeakStartStop", timeout=15, playerId=me, talking=0)
        self.assertEqual(request(self.socket, "TALK OFF"), "OK\rOFF")

        # The microphone toggle is the window's own action: the flag reaches the server.
        code, out, _ = self.switch("--mute-mic", "toggle")
        self.assertEqual((code, out.strip()), (0, "microphone: muted"))
        self.assertTrue(wait_until(lambda: "pfInputMuted" in request(self.socket, "GET_USER_INFO"), 10))
        # Muted, a held talk sends nothing.
        spoke = len(listener.events("cb_SpeakStartStop"))
        self.assertEqual(self.switch("--talk", "on")[0], 0)
        self.assertFalse(wait_until(lambda: len(listener.events("cb_SpeakStartStop")) > spoke, 2))
        self.assertEqual(self.switch("--talk", "off")[0], 0)
        code, out, _ = self.switch("--mute-mic=toggle")
        self.assertEqual((code, out.strip()), (0, "microphone: unmuted"))
        self.assertTrue(wait_until(lambda: "pfInputMuted" not in request(self.socket, "GET_USER_INFO"), 10))

        # Wrong words reach nobody; the window runs on untouched.
        code, _, err = self.switch("--mute-mic", "on")
        self.assertEqual(code, 2, err)
        self.assertEqual(request(self.socket, "TALK SOMETIMES"), "ERROR -7 PARAM IS NOT VALID")

        self.assertTrue(request(self.socket, "QUIT").startswith("OK"))
        self.assertEqual(window.wait(20), 0)


if __name__ == "__main__":
    unittest.main()
