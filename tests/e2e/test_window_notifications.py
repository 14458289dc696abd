"""Desktop notifications of the windowed program: it runs under Xvfb (no window manager, so its
window is not the active one), logged in to the bundled server, with a private session bus on
which a stand-in notification service records every Notify call. The server's control port
sends a private message, moves the player and kicks it."""

import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import LineReader, wait_until  # noqa: E402
from test_window import WindowTestCase  # noqa: E402

# The Debian interpreter carries python3-dbus and python3-gi (scripts/install-deps).
SYSTEM_PYTHON = "/usr/bin/python3"


class WindowNotifications(WindowTestCase):
    PREFIX = "orlavonix-notify-e2e-"

    def setUp(self):
        super().setUp()
        if not shutil.which("dbus-daemon"):
            raise AssertionError("dbus-daemon is not installed (scripts/install-deps installs it)")
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(self._stop, self.bus)
        self.address = self.bus.stdout.readline().strip()
        self.assertTrue(self.address, "no bus address")
        self.sink = subprocess.Popen([SYSTEM_PYTHON, os.path.join(os.path.dirname(__file__), "notify_sink.py")],
                                     env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address),
                                     stdout=subprocess.PIPE, text=True)
        self.addCleanup(self._stop, self.sink)
        self.shown = LineReader(self.sink.stdout)
        self.shown.wait_for(lambda l: l == "READY", 20)

    def notifications(self):
        return [json.loads(l) for l in self.shown.lines() if l.startswith("{")]

    def wait_notification(self, summary):
        line = self.shown.wait_for(lambda l: l.startswith("{") and json.loads(l)["summary"] == summary, 15)
        return json.loads(line)

    def test_private_message_move_and_kick_reach_the_desktop(self):
        link = "orlavonix://127.0.0.1:%d?nickname=winuser" % self.server.udp_port
        self.start_window(link, env=self.window_env(DBUS_SESSION_BUS_ADDRESS=self.address),
                          quiet=True)
        self.assertTrue(wait_until(lambda: self.player("winuser") is not None, 20), "no login")
        me = self.player("winuser")["id"]

        # A channel message is only logged; the private one pops up, its markup made text.
        self.server.control("text", kind=1, target=self.player("winuser")["channel"],
                            **{"from": "ann"}, text="to the channel")
        self.server.control("text", kind=2, target=me, **{"from": "ann"}, text="<b>psst</b>")
        shown = self.wait_notification("Private message from ann")
        self.assertEqual(shown["body"], "&lt;b&gt;psst&lt;/b&gt;")
        self.assertEqual(shown["app"], "Orlavonix")

        self.server.control("move", player=me, channel=self.channel_id("Red"))
        self.wait_notification("You were moved to channel Red")

        self.server.control("kick", player=me, reason="enough")
        shown = self.wait_notification("You were kicked from the server")
        self.assertIn("(enough)", shown["body"])
        self.assertEqual([n["summary"] for n in self.notifications()],
                         ["Private message from ann", "You were moved to channel Red",
                          "You were kicked from the server"])


if __name__ == "__main__":
    unittest.main()
