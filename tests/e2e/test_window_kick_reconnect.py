"""The real window kicked by the server and told to connect again through its command socket
before it has taken the kick in (it waits half a second before it closes): the new connection
must stay the only one, under the same nickname, with no ghost left on the server."""

import time
import unittest

from e2e_support import wait_until
from test_window import WindowTestCase, request

NICK = "kickme"
ROUNDS = 3
CONNECT_AFTER_KICK = 0.2  # seconds; well inside the window's half-second wait
SETTLED_AFTER_KICK = 2.0  # past the wait and past a login that a stray close would start


class KickAndQuickReconnect(WindowTestCase):
    def connected(self):
        return [p for p in self.server.control("state")["players"] if p.get("connected")]

    def own_line(self):
        """The window's own player line from GET_USER_INFO: id, channel, ..., nickname."""
        reply = request(self.socket, "GET_USER_INFO")
        if not reply.startswith("OK\r"):
            return None
        fields = reply.split("\r")[1].split()
        return int(fields[0]), fields[-1]

    def test_connect_right_after_a_kick_leaves_one_connection_under_the_same_nickname(self):
        link = "orlavonix://127.0.0.1:%d?nickname=%s" % (self.server.udp_port, NICK)
        window = self.start_window(link, quiet=True)
        self.assertTrue(wait_until(lambda: (self.player(NICK) or {}).get("state") == "online", 20),
                        "the window did not log in")
        self.assertTrue(wait_until(lambda: self.own_line() is not None, 10))
        for rnd in range(ROUNDS):
            with self.subTest(round=rnd):
                me = self.player(NICK)
                self.assertIsNotNone(me)
                self.assertTrue(self.server.control("kick", player=me["id"], reason="out")["ok"])
                kicked_at = time.monotonic()
                # The scenario's own timing, not a wait for something.
                time.sleep(max(0.0, kicked_at + CONNECT_AFTER_KICK - time.monotonic()))
                self.assertTrue(request(self.socket, "CONNECT " + link).startswith("OK"))

                def settled():
                    if time.monotonic() < kicked_at + SETTLED_AFTER_KICK:
                        return False
                    online = [p for p in self.connected() if p.get("state") == "online"]
                    return len(online) >= 1 and self.own_line() is not None
                self.assertTrue(wait_until(settled, 20), "the window did not log in again")
                players = self.connected()
                self.assertEqual([p["nick"] for p in players], [NICK],
                                 "one connection, no ghost: %r" % players)
                self.assertNotEqual(players[0]["id"], me["id"], "a new login")
                self.assertEqual(self.own_line(), (players[0]["id"], NICK),
                                 "the window is that player, under its nickname")
                self.assertEqual(self.server.control("state")["pending_logins"], [])
        self.assertTrue(request(self.socket, "QUIT").startswith("OK"))
        self.assertEqual(window.wait(20), 0)
        self.assertTrue(wait_until(lambda: not self.connected(), 10))


if __name__ == "__main__":
    unittest.main()
