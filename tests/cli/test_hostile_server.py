"""The console client against the bundled server's hostile mode: after a normal
login the server sends a fixed, seeded number of mutated copies of real server
packets. The client must not crash or trip a sanitizer, must still answer a
remote-control command at the end (or have disconnected with a reason), and,
in a build without sanitizers, must keep its resident memory bounded."""

import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_support import (SANITIZER_REPORTS as REPORTS, Client, LineReader, Server,  # noqa: E402
                         status_kb, wait_until)

COUNT = int(os.environ.get("ORLAVONIX_HOSTILE_COUNT", "3000"))
RATE = int(os.environ.get("ORLAVONIX_HOSTILE_RATE", "300"))
SEEDS = [int(s) for s in os.environ.get("ORLAVONIX_HOSTILE_SEEDS", "1 2").split()]
SANITIZED = bool(os.environ.get("ORLAVONIX_SANITIZE"))
# Peak resident memory allowed to a client of a build without sanitizers (whose
# quarantine would inflate it); a client that kept what it was fed would pass it.
PEAK_LIMIT_KB = int(os.environ.get("ORLAVONIX_HOSTILE_PEAK_KB", str(32 * 1024)))


class HostileServer(unittest.TestCase):
    def run_seed(self, seed):
        server = Server("--hostile", str(COUNT), "--hostile-rate", str(RATE),
                        "--seed", str(seed))
        client = None
        try:
            client = Client(server, "target%d" % seed)
            errors = LineReader(client.proc.stderr)
            client.wait_event("cb_initDone", timeout=30)
            me = next(p["id"] for p in server.control("state")["players"]
                      if p["nick"] == "target%d" % seed)

            def finished():
                sent = (server.control("state")["hostile"] or {}).get("sent", {})
                return sent.get(str(me), 0) >= COUNT or client.events("cb_close") \
                    or client.proc.poll() is not None
            self.assertTrue(wait_until(finished, COUNT / RATE * 4 + 60),
                            "the server did not get its packets out")
            # Let the last packets arrive and be handled before looking.
            server.control("ping")
            self.assertIsNone(client.proc.poll(), "the client ended: %s" % errors.lines()[-20:])
            closed = client.events("cb_close")
            if closed:
                self.assertIn("reason", closed[0])
            else:
                reply = client.command("GET_USER_INFO", timeout=20)
                self.assertTrue(reply.startswith(("OK", "ERROR")), reply)
            peak = status_kb(client.proc.pid, "VmHWM")
            code = client.quit(timeout=30)
            client = None
            reports = [l for l in errors.lines() if any(r in l for r in REPORTS)]
            self.assertEqual(reports, [], "\n".join(errors.lines()[-60:]))
            self.assertEqual(code, 0, "\n".join(errors.lines()[-30:]))
            print("seed %d: %d mutated packets, peak resident %d kB%s" %
                  (seed, COUNT, peak, " (sanitized)" if SANITIZED else ""), flush=True)
            if not SANITIZED:
                self.assertLess(peak, PEAK_LIMIT_KB)
        finally:
            if client is not None:
                client.proc.kill()
            server.stop()

    def test_mutated_server_packets_leave_the_client_whole(self):
        for seed in SEEDS:
            with self.subTest(seed=seed):
                self.run_seed(seed)


if __name__ == "__main__":
    unittest.main()
