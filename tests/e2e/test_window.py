"""The windowed program under Xvfb: started with a server link to the bundled server, driven
through its local command socket, checked through the socket and the server's control port."""

import os
import shutil
import socket
import struct
import subprocess
import tempfile
import unittest

from e2e_support import Client, Server, start_xvfb, wait_until  # noqa: F401 (start_xvfb for the other tests)

WINDOW = os.environ.get("ORLAVONIX_WINDOW", os.path.join(os.path.dirname(__file__), "..", "..",
                                                         "build", "src", "app", "orlavonix"))




def request(path, text, timeout=5):
    """One request on the local command socket: length-prefixed, zero-terminated both ways."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(timeout)
        s.connect(path)
        body = text.encode() + b"\0"
        s.sendall(struct.pack("<I", len(body)) + body)
        head = b""
        while len(head) < 4:
            chunk = s.recv(4 - len(head))
            if not chunk:
                raise AssertionError("no reply to %r" % text)
            head += chunk
        (n,) = struct.unpack("<I", head)
        reply = b""
        while len(reply) < n:
            chunk = s.recv(n - len(reply))
            if not chunk:
                break
            reply += chunk
        return reply.rstrip(b"\0").decode()


class WindowTestCase(unittest.TestCase):
    """An Xvfb display, the bundled server and a runtime folder of the test's own; the
    window started on them is stopped at the end."""
    PREFIX = "orlavonix-window-e2e-"

    def setUp(self):
        self.xvfb, self.display = start_xvfb()
        self.addCleanup(self._stop, self.xvfb)
        self.server = Server()
        self.addCleanup(self.server.stop)
        self.dir = tempfile.mkdtemp(prefix=self.PREFIX)
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.socket = os.path.join(self.dir, ".orlavonixclient")

    @staticmethod
    def _stop(proc):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def window_env(self, runtime_dir=None, **extra):
        env = dict(os.environ, DISPLAY=self.display,
                   ORLAVONIX_TEST_RUNTIME_DIR=runtime_dir or self.dir, **extra)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("QT_QPA_PLATFORM", None)
        return env

    def start_window(self, *args, env=None, quiet=False):
        out = subprocess.DEVNULL if quiet else subprocess.PIPE
        proc = subprocess.Popen([WINDOW, *args], env=env or self.window_env(), stdout=out,
                                stderr=subprocess.DEVNULL if quiet else subprocess.STDOUT,
                                text=True)
        self.addCleanup(self._stop, proc)
        return proc

    def player(self, nick):
        for p in self.server.control("state")["players"]:
            if p["nick"] == nick and p.get("connected"):
                return p
        return None

    def channel_id(self, name):
        return next(c["id"] for c in self.server.control("state")["channels"] if c["name"] == name)


class WindowEndToEnd(WindowTestCase):
    def test_link_login_socket_commands_and_a_second_copy(self):
        link = "orlavonix://127.0.0.1:%d?nickname=winuser?loginname=admin?password=admin" \
               "?channel=Teams?subchannel=Red" % self.server.udp_port
        window = self.start_window(link)
        red, blue = self.channel_id("Red"), self.channel_id("Blue")
        self.assertTrue(wait_until(lambda: (self.player("winuser") or {}).get("channel") == red, 20),
                        "the window did not log in to Red")

        # What the window reports through its socket.
        self.assertTrue(wait_until(lambda: os.path.exists(self.socket), 10))
        self.assertTrue(request(self.socket, "GET_PLAYERS").startswith("OK"))
        self.assertIn("winuser", request(self.socket, "GET_PLAYERS"))
        info = request(self.socket, "GET_CHANNEL_INFO_NAME Red")
        self.assertTrue(info.startswith("OK"), info)

        # Switch channel.
        self.assertTrue(request(self.socket, "SWITCH_CHANNEL_NAME Blue").startswith("OK"))
        self.assertTrue(wait_until(lambda: (self.player("winuser") or {}).get("channel") == blue, 10))

        # A text message to the channel reaches a console client sitting there.
        listener = Client(self.server, "listener", sound=False,
                          link_extra="?channel=Teams?subchannel=Blue")
        self.addCleanup(listener.quit)
        listener.wait_event("cb_initDone")
        reply = request(self.socket, "SEND_TEXT_MESSAGE_TO_CHANNEL %d hello from the window" % blue)
        self.assertTrue(reply.startswith("OK"), reply)
        message = listener.wait_event("cb_TextMessage", text="hello from the window")
        self.assertIn("winuser", str(message))

        # Disconnect, then connect again through a second copy of the program.
        self.assertTrue(request(self.socket, "DISCONNECT").startswith("OK"))
        self.assertTrue(wait_until(lambda: self.player("winuser") is None, 10))
        self.assertFalse(request(self.socket, "GET_PLAYERS").count("winuser"))
        second = self.start_window("-x", link.replace("winuser", "again"))
        self.assertEqual(second.wait(20), 0)
        out = second.stdout.read()
        self.assertIn("orlavonix is already running, redirecting startupinfo", out)
        self.assertTrue(wait_until(lambda: (self.player("again") or {}).get("channel") == red, 20),
                        "the running copy did not connect to the forwarded link")

        # Quit through the socket: the player leaves and the program ends.
        self.assertTrue(request(self.socket, "QUIT").startswith("OK"))
        self.assertEqual(window.wait(20), 0)
        self.assertTrue(wait_until(lambda: self.player("again") is None, 10))
        self.assertTrue(os.path.exists(os.path.join(self.dir, "Orlavonix.Conf")))


if __name__ == "__main__":
    unittest.main()
