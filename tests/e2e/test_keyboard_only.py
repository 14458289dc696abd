"""The window driven by keys alone under Xvfb, as a user without a mouse drives it: connect
through Quick Connect, switch channel from the tree, move another player with the channel
chooser, send a text message; the bundled server and a console client check each step."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from e2e_support import Client, Server, wait_until
from test_window import WINDOW, start_xvfb


class KeyboardOnly(unittest.TestCase):
    def setUp(self):
        self.assertTrue(shutil.which("xdotool"), "xdotool is not installed")
        self.xvfb, self.display = start_xvfb()
        self.addCleanup(self._stop, self.xvfb)
        self.server = Server()
        self.addCleanup(self.server.stop)
        self.dir = tempfile.mkdtemp(prefix="orlavonix-keyboard-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.env = dict(os.environ, DISPLAY=self.display, ORLAVONIX_TEST_RUNTIME_DIR=self.dir)
        for k in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            self.env.pop(k, None)

    @staticmethod
    def _stop(proc):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def keys(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "150", *keys], env=self.env, check=True,
                       timeout=30)
        time.sleep(0.3)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "40", text], env=self.env, check=True,
                       timeout=30)
        time.sleep(0.3)

    def player(self, nick):
        return next((p for p in self.server.control("state")["players"] if p["nick"] == nick),
                    None)

    def channel_id(self, name):
        return next(c["id"] for c in self.server.control("state")["channels"] if c["name"] == name)

    def test_connect_switch_move_and_message_without_a_mouse(self):
        window = subprocess.Popen([WINDOW], env=self.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(self._stop, window)
        found = []

        def find():
            found[:] = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "orlavonix"],
                                      env=self.env, capture_output=True, text=True).stdout.split()
            return found
        self.assertTrue(wait_until(find, 30),
                        "the window did not appear (its exit status: %r)" % window.poll())
        main = found[0]

        # Xvfb runs no window manager: when a dialog closes, nothing gives the keyboard back to
        # the main window, so the test does what a window manager would.
        def refocus():
            subprocess.run(["xdotool", "windowfocus", "--sync", main], env=self.env, timeout=10)
        refocus()

        # Connection -> Quick Connect; the address field has the focus, the nickname is above it.
        self.keys("alt+t", "q")
        self.type("127.0.0.1:%d" % self.server.udp_port)
        self.keys("shift+Tab")
        self.type("keys")
        self.keys("Tab", "Tab")
        self.type("admin")
        self.keys("Tab")
        self.type("admin")
        self.keys("Return")
        self.assertTrue(wait_until(lambda: (self.player("keys") or {}).get("connected"), 20),
                        "Quick Connect by keys did not log in")

        # The tree has the focus: typing a name selects that channel, Enter switches to it.
        red, blue, lobby = self.channel_id("Red"), self.channel_id("Blue"), self.channel_id("Lobby")
        self.assertTrue(wait_until(lambda: self.player("keys")["channel"] == lobby, 10))
        time.sleep(1)  # the tree settles after the login
        refocus()
        self.type("Blue")
        self.keys("Return")
        self.assertTrue(wait_until(lambda: self.player("keys")["channel"] == blue, 10),
                        "Enter on a channel did not switch to it")

        # Another player, moved with Shift+F10, "Move to Channel..." and the chooser: the last
        # channel it offers is Red.
        zed = self.server.control("add_player", nick="zed", channel=lobby)["player"]
        time.sleep(1)
        self.type("zed")
        self.keys("shift+F10", "o")
        time.sleep(0.5)
        self.keys("End", "Return")
        refocus()
        self.assertTrue(wait_until(lambda: self.player("zed")["channel"] == red, 10),
                        "the keyboard move did not land; zed is in %r" % self.player("zed"))

        # Channels -> Send Text Message To All; Ctrl+Enter sends.
        listener = Client(self.server, "listener", sound=False)
        self.addCleanup(listener.quit)
        listener.wait_event("cb_initDone")
        self.keys("alt+c", "a")
        self.type("typed without a mouse")
        self.keys("ctrl+Return")
        message = listener.wait_event("cb_TextMessage", text="typed without a mouse")
        self.assertIn("keys", str(message))


if __name__ == "__main__":
    unittest.main()
