"""Push-to-talk through the desktop's global shortcuts: the windowed program runs as in a
Wayland session (XDG_SESSION_TYPE=wayland) with a network sound port, logged in to the bundled
server next to a console listener. A private session bus carries the stand-in portal
(tests/app/stand_in_portal.py); the test presses and releases "Talk" there, as the desktop
would for a held key."""

import os
import select
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import Client, SoundPeer, free_port, wait_until  # noqa: E402
from test_window import WindowTestCase  # noqa: E402

STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app",
                        "stand_in_portal.py")
# The system's interpreter carries python3-dbus and python3-gi (scripts/install-deps).
SYSTEM_PYTHON = "/usr/bin/python3"


def first_line(proc, timeout):
    ready, _, _ = select.select([proc.stdout], [], [], timeout)
    return proc.stdout.readline().strip() if ready else ""


class PortalTalk(WindowTestCase):
    PREFIX = "orlavonix-portal-e2e-"

    def start_bus(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(self._stop, bus)
        address = first_line(bus, 20)
        self.assertTrue(address, "dbus-daemon gave no address")
        return address

    def start_portal(self):
        portal = subprocess.Popen([SYSTEM_PYTHON, STAND_IN], env=dict(os.environ,
                                  DBUS_SESSION_BUS_ADDRESS=self.bus),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(self._stop, portal)
        self.assertEqual(first_line(portal, 20), "READY", "the stand-in portal did not start")
        return portal

    def control(self, method, *args):
        p = subprocess.run(["dbus-send", "--session", "--print-reply",
                            "--dest=org.freedesktop.portal.Desktop",
                            "/org/freedesktop/portal/desktop",
                            "org.orlavonix.test.PortalControl." + method, *args],
                           env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus),
                           capture_output=True, text=True, timeout=20)
        self.assertEqual(p.returncode, 0, p.stderr)
        return p.stdout

    def press(self, down):
        self.control("Press", "string:talk", "boolean:" + ("true" if down else "false"))

    def voice_in(self):
        return self.server.control("state")["totals"].get("voice_in", 0)

    def test_held_talk_shortcut_sends_voice_until_released_or_the_portal_ends(self):
        self.bus = self.start_bus()
        portal = self.start_portal()
        sound_port = free_port()
        link = "orlavonix://127.0.0.1:%d?nickname=waylander" % self.server.udp_port
        self.start_window(link, env=self.window_env(
            ORLAVONIX_SOUND="net:%d:L" % sound_port, DBUS_SESSION_BUS_ADDRESS=self.bus,
            XDG_SESSION_TYPE="wayland"), quiet=True)
        peer = SoundPeer(sound_port)  # a silent microphone: only a held talk sends
        peer.start()
        self.addCleanup(peer.stop)
        self.assertTrue(wait_until(lambda: self.player("waylander") is not None, 20),
                        "the window did not log in")
        self.assertTrue(peer.connected.wait(10), "the window's sound port")
        me = self.player("waylander")["id"]
        self.assertTrue(wait_until(lambda: "BindShortcuts talk," in self.control("Calls"), 20),
                        "the window did not bind its shortcuts")

        listener = Client(self.server, "listener")
        self.addCleanup(listener.quit)
        listener.wait_event("cb_initDone")
        self.assertTrue(listener.peer.connected.wait(10), "the listener's sound port")

        before = self.voice_in()
        self.press(True)
        listener.wait_event("cb_SpeakStartStop", timeout=15, playerId=me, talking=1)
        self.assertTrue(wait_until(lambda: self.voice_in() > before, 10),
                        "the server received no voice")
        self.press(False)
        listener.wait_event("cb_SpeakStartStop", timeout=15, playerId=me, talking=0)

        # Held when the portal ends: talking stops.
        spoke = len(listener.events("cb_SpeakStartStop"))
        self.press(True)
        self.assertTrue(wait_until(lambda: len(listener.events("cb_SpeakStartStop")) > spoke, 15))
        portal.send_signal(signal.SIGTERM)
        portal.wait(10)
        self.assertTrue(wait_until(lambda: len(listener.events("cb_SpeakStartStop")) >= spoke + 2,
                                   15), "talking did not stop when the portal went away")
        last = listener.events("cb_SpeakStartStop")[-1]
        self.assertEqual((last["playerId"], last["talking"]), (me, 0))


if __name__ == "__main__":
    unittest.main()
