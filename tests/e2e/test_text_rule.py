"""Names and messages with accented letters between two clients through the bundled server:
Windows-1252 on the wire, UTF-8 in the console client's JSON and on the command socket."""

import os
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import Client, Server, wait_until  # noqa: E402
from test_window import WindowTestCase, request  # noqa: E402

NAME = "Zo\u00eb J\u00fcrgen"
WIRE_NAME = b"Zo\xeb J\xfcrgen"  # 5A 6F EB ...
MESSAGE = "K\u00f6ln Gr\u00fc\u00dfe \u20ac"
# The server's control port takes Latin-1 texts only, so no euro sign here.
TOPIC = "K\u00f6ln Gr\u00fc\u00dfe"
LINK_NAME = urllib.parse.quote(NAME)  # as browsers write links: UTF-8 escapes


def wire(text):
    """The bytes the server got: it reads every byte as one character."""
    return text.encode("latin-1")


class TwoConsoleClients(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)
        self.server.control("create_channel", name=NAME, flags=[], topic=TOPIC)

    def player(self, nick_bytes):
        for p in self.server.control("state")["players"]:
            if p.get("connected") and wire(p["nick"]) == nick_bytes:
                return p
        return None

    def test_accented_names_and_messages_travel_as_windows_1252(self):
        zoe = Client(self.server, LINK_NAME, sound=False,
                     link_extra="?loginname=admin?password=admin")
        self.addCleanup(zoe.quit)
        zoe.wait_event("cb_initDone")
        self.assertTrue(wait_until(lambda: self.player(WIRE_NAME), 10),
                        [p["nick"] for p in self.server.control("state")["players"]])
        other = Client(self.server, "other", sound=False)
        self.addCleanup(other.quit)
        other.wait_event("cb_initDone")
        # The other client reads the name as it was meant.
        self.assertTrue(any(e.get("nick") == NAME for e in other.events("cb_NewPlayer")),
                        other.events("cb_NewPlayer"))
        self.assertTrue(any(e.get("channel.name") == NAME for e in other.events("cb_NewChannel")),
                        other.events("cb_NewChannel"))

        # A name read from a reply, typed back, switches to that very channel.
        channel = next(c for c in self.server.control("state")["channels"]
                       if wire(c["name"]) == WIRE_NAME)
        self.assertEqual(wire(channel["topic"]), b"K\xf6ln Gr\xfc\xdfe")
        self.assertTrue(any(e.get("channel.topic") == TOPIC for e in other.events("cb_NewChannel")))
        reply = zoe.command("GET_CHANNEL_INFO_ID %d" % channel["id"])
        self.assertIn(NAME, reply)
        self.assertEqual(zoe.command("SWITCH_CHANNEL_NAME " + NAME), "OK")
        self.assertTrue(wait_until(
            lambda: (self.player(WIRE_NAME) or {}).get("channel") == channel["id"], 10))

        # A channel message typed in UTF-8 reaches the other side unchanged.
        lobby = other.command("GET_USER_INFO").split("\r")[2].split(" ")[0]
        reply = zoe.command("SEND_TEXT_MESSAGE_TO_CHANNEL %s %s" % (lobby, MESSAGE))
        self.assertTrue(reply.startswith("OK"), reply)
        message = other.wait_event("cb_TextMessage", text=MESSAGE)
        self.assertEqual(message.get("sender"), NAME, message)


class WindowAndConsoleClient(WindowTestCase):
    def test_window_sends_windows_1252_and_its_socket_speaks_utf8(self):
        self.server.control("create_channel", name=NAME, flags=[], topic=TOPIC)
        link = "orlavonix://127.0.0.1:%d?nickname=%s?loginname=admin?password=admin" % (
            self.server.udp_port, LINK_NAME)
        self.start_window(link)
        self.assertTrue(wait_until(lambda: any(
            p.get("connected") and wire(p["nick"]) == WIRE_NAME
            for p in self.server.control("state")["players"]), 20))
        self.assertTrue(wait_until(lambda: os.path.exists(self.socket), 10))
        self.assertIn(" " + NAME + "\r", request(self.socket, "GET_PLAYERS"))

        channel = next(c for c in self.server.control("state")["channels"]
                       if wire(c["name"]) == WIRE_NAME)
        self.assertEqual(request(self.socket, "SWITCH_CHANNEL_NAME " + NAME), "OK")
        listener = Client(self.server, "listener", sound=False)
        self.addCleanup(listener.quit)
        listener.wait_event("cb_initDone")
        self.assertTrue(any(e.get("nick") == NAME for e in listener.events("cb_NewPlayer")))
        self.assertTrue(wait_until(lambda: any(
            wire(p["nick"]) == WIRE_NAME and p["channel"] == channel["id"]
            for p in self.server.control("state")["players"]), 10))
        lobby = listener.command("GET_USER_INFO").split("\r")[2].split(" ")[0]
        reply = request(self.socket, "SEND_TEXT_MESSAGE_TO_CHANNEL %s %s" % (lobby, MESSAGE))
        self.assertTrue(reply.startswith("OK"), reply)
        message = listener.wait_event("cb_TextMessage", text=MESSAGE)
        self.assertEqual(message.get("sender"), NAME, message)
        shot = os.environ.get("ORLAVONIX_SCREENSHOT")
        if shot:
            os.system("xwd -root -display %s | convert xwd:- %s" % (self.display, shot))


if __name__ == "__main__":
    unittest.main()
