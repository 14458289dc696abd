"""Two users of one machine each run their own copy (with one fixed lock and socket path for
everybody, only the first user could run the program at all).

One Xvfb started with -ac, so both users may use it; the first copy runs as the test's user
(root, as CI runs) with a runtime folder ($XDG_RUNTIME_DIR) of its own, the second as the
unprivileged uid 65534 through setpriv, without one. Both log in to the bundled server with
network sound ports; "orlavonix --talk toggle" run as each user reaches that user's copy only,
which a listening console client sees in cb_SpeakStartStop. The real per-user paths are used:
/tmp/.lock_orlavonixclient-UID, the socket in $XDG_RUNTIME_DIR or /tmp/.orlavonixclient-UID.
ORLAVONIX_TEST_RUNTIME_DIR is not set here; ORLAVONIX_TEST_DATA_DIR keeps each user's settings
in the test's folders.

The test fails, never skips, when it cannot run: it needs root and setpriv. The program, its
codec library and its sounds are copied to a folder every user may read, since the build tree
may lie where uid 65534 cannot go; every process starts in the test's folder for the same
reason."""

import fcntl
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import Client, Server, SoundPeer, free_port, wait_until  # noqa: E402
from test_window import WINDOW, WindowTestCase, request, start_xvfb  # noqa: E402

OTHER = 65534
SETPRIV = ["setpriv", "--reuid=%d" % OTHER, "--regid=%d" % OTHER, "--clear-groups"]
HVDI = os.environ.get("ORLAVONIX_HVDI",
                      os.path.join(os.path.dirname(WINDOW), "..", "..", "lib", "libHVDI.so.0.8.0"))

# Sends one request on a socket as the user who runs it (length-prefixed, zero-terminated).
REQUEST = r"""
import socket, struct, sys
with socket.socket(socket.AF_UNIX) as s:
    s.settimeout(10)
    s.connect(sys.argv[1])
    body = sys.argv[2].encode() + b"\0"
    s.sendall(struct.pack("<I", len(body)) + body)
    head = s.recv(4, socket.MSG_WAITALL)
    (n,) = struct.unpack("<I", head)
    print(s.recv(n, socket.MSG_WAITALL).rstrip(b"\0").decode())
"""


def lock_path(uid):
    return "/tmp/.lock_orlavonixclient-%d" % uid


def lock_held(path):
    """Whether a running process holds the lock on the file (the test runs as root)."""
    try:
        fd = os.open(path, os.O_WRONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except FileNotFoundError:
        return False
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        fcntl.flock(fd, fcntl.LOCK_UN)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(fd)


class TwoUsers(WindowTestCase):
    PREFIX = "orlavonix-two-users-"

    def setUp(self):
        if os.geteuid() != 0:
            self.fail("this test runs a second user (uid %d) through setpriv and needs root" % OTHER)
        if not shutil.which("setpriv"):
            self.fail("setpriv is missing (util-linux)")
        for uid in (0, OTHER):
            if lock_held(lock_path(uid)):
                self.fail("a copy of orlavonix runs as uid %d (%s is locked); this test uses the real "
                          "per-user paths: end that copy first" % (uid, lock_path(uid)))
        # The base class's display has no -ac: this test starts its own.
        self.xvfb, self.display = start_xvfb("-ac")
        self.addCleanup(self._stop, self.xvfb)
        self.server = Server()
        self.addCleanup(self.server.stop)
        self.dir = tempfile.mkdtemp(prefix=self.PREFIX)
        self.addCleanup(shutil.rmtree, self.dir, True)
        os.chmod(self.dir, 0o755)
        self.addCleanup(self._remove_left_overs)
        self.program = self._copy_program()

        # The test's own user: a runtime folder of its own, so the socket lies there.
        self.root_run = self._folder("root-run", 0, 0o700)
        self.root_socket = os.path.join(self.root_run, ".orlavonixclient")
        self.root_env = dict(os.environ, DISPLAY=self.display, HOME=self._folder("root-home", 0, 0o700),
                             XDG_RUNTIME_DIR=self.root_run,
                             ORLAVONIX_TEST_DATA_DIR=self._folder("root-data", 0, 0o700))
        for name in ("ORLAVONIX_TEST_RUNTIME_DIR", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            self.root_env.pop(name, None)
        # The other user: a home of its own and no runtime folder, so the socket lies in /tmp.
        home = self._folder("other-home", OTHER, 0o700)
        self.other_socket = "/tmp/.orlavonixclient-%d" % OTHER
        self.other_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display,
                          "HOME": home, "LANG": "C.UTF-8",
                          "ORLAVONIX_TEST_DATA_DIR": self._folder("other-home/data", OTHER, 0o700)}

    def _folder(self, name, uid, mode):
        path = os.path.join(self.dir, name)
        os.makedirs(path)
        os.chown(path, uid, uid)
        os.chmod(path, mode)
        return path

    def _copy_program(self):
        """The program with its codec library and sounds where uid 65534 may read them."""
        folder = os.path.join(self.dir, "program")
        os.makedirs(folder)
        program = os.path.join(folder, "orlavonix")
        shutil.copy2(WINDOW, program)
        if not os.path.exists(HVDI):
            self.fail("the codec library is missing: %s" % HVDI)
        shutil.copy2(HVDI, folder)
        shutil.copytree(os.path.join(os.path.dirname(os.path.realpath(WINDOW)), "sounds"),
                        os.path.join(folder, "sounds"))
        for top, dirs, files in os.walk(folder):
            os.chmod(top, 0o755)
            for f in files:
                os.chmod(os.path.join(top, f), 0o755 if f == "orlavonix" else 0o644)
        check = subprocess.run(SETPRIV + ["sh", "-c", 'test -x "$1" && test -r "$2" && ls "$3" >/dev/null',
                                          "sh", program, os.path.join(folder, os.path.basename(HVDI)),
                                          os.path.join(folder, "sounds")],
                               capture_output=True, text=True, cwd=self.dir)
        if check.returncode != 0:
            self.fail("uid %d cannot read or run the copied program in %s: %s" %
                      (OTHER, folder, check.stderr.strip()))
        return program

    def _remove_left_overs(self):
        """Files of copies stopped by force; never those of a copy that still runs."""
        for uid, sock in ((0, None), (OTHER, self.other_socket)):
            if not lock_held(lock_path(uid)):
                for path in (lock_path(uid), sock):
                    if path and os.path.lexists(path) and os.lstat(path).st_uid == uid:
                        os.unlink(path)

    def run_as(self, user, *args, timeout=30):
        """One run of "orlavonix ARGS" as the user ("root" or "other")."""
        if user == "root":
            cmd, env = [self.program, *args], self.root_env
        else:
            cmd, env = SETPRIV + [self.program, *args], self.other_env
        p = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout, cwd=self.dir)
        return p.returncode, p.stdout, p.stderr

    def start_as(self, user, *args, sound_port):
        if user == "root":
            cmd, env = [self.program, *args], dict(self.root_env)
        else:
            cmd, env = SETPRIV + [self.program, *args], dict(self.other_env)
        env["ORLAVONIX_SOUND"] = "net:%d:L" % sound_port
        log = open(os.path.join(self.dir, user + ".log"), "w")
        self.addCleanup(log.close)
        proc = subprocess.Popen(cmd, env=env, stdout=log, stderr=subprocess.STDOUT, text=True, cwd=self.dir)
        self.addCleanup(self._stop, proc)
        peer = SoundPeer(sound_port)  # a silent microphone
        peer.start()
        self.addCleanup(peer.stop)
        return proc, peer

    def logs(self):
        text = ""
        for user in ("root", "other"):
            path = os.path.join(self.dir, user + ".log")
            if os.path.exists(path):
                with open(path) as f:
                    text += "\n--- %s ---\n%s" % (user, f.read()[-2000:])
        return text

    def test_each_user_runs_a_copy_and_talk_reaches_the_own_copy_only(self):
        link = "orlavonix://127.0.0.1:%d?nickname=%%s" % self.server.udp_port
        root_window, root_peer = self.start_as("root", link % "rootuser", sound_port=free_port())
        other_window, other_peer = self.start_as("other", link % "otheruser", sound_port=free_port())
        self.assertTrue(wait_until(lambda: self.player("rootuser") and self.player("otheruser"), 30),
                        "both copies must log in" + self.logs())
        self.assertTrue(root_peer.connected.wait(10), "root's sound port" + self.logs())
        self.assertTrue(other_peer.connected.wait(10), "the other user's sound port" + self.logs())
        self.assertTrue(wait_until(lambda: os.path.exists(self.root_socket)
                                   and os.path.exists(self.other_socket), 10), self.logs())

        # Each user's lock and socket, where the lookup order puts them.
        for path, uid, mode in ((lock_path(0), 0, 0o200), (lock_path(OTHER), OTHER, 0o200),
                                (self.root_socket, 0, 0o600), (self.other_socket, OTHER, 0o600)):
            st = os.lstat(path)
            self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (uid, mode), path)
        self.assertTrue(stat.S_ISSOCK(os.lstat(self.root_socket).st_mode))
        self.assertTrue(stat.S_ISSOCK(os.lstat(self.other_socket).st_mode))
        self.assertFalse(os.path.lexists("/tmp/.orlavonixclient-0"),
                         "with a usable runtime folder the socket lies there, not in /tmp")
        me, other = self.player("rootuser")["id"], self.player("otheruser")["id"]

        listener = Client(self.server, "listener")
        self.addCleanup(listener.quit)
        listener.wait_event("cb_initDone")
        self.assertTrue(listener.peer.connected.wait(10), "the listener's sound port")

        def spoke(player):
            return [e["talking"] for e in listener.events("cb_SpeakStartStop") if e["playerId"] == player]

        def toggle(user, player, expect, others):
            before = {p: len(spoke(p)) for p in others}
            code, out, err = self.run_as(user, "--talk", "toggle")
            self.assertEqual((code, out.strip()), (0, "talk: " + expect), err + self.logs())
            self.assertTrue(wait_until(lambda: spoke(player)[-1:] == [1 if expect == "on" else 0], 15),
                            "%s's copy did not %s talking: %r" % (user, "start" if expect == "on"
                                                                  else "stop", spoke(player)))
            # The other user's copy was not touched.
            self.assertFalse(wait_until(lambda: any(len(spoke(p)) > n for p, n in before.items()), 2),
                             "the other copy changed too: %r" % {p: spoke(p) for p in others})

        toggle("root", me, "on", [other])
        toggle("other", other, "on", [me])
        toggle("root", me, "off", [other])
        toggle("other", other, "off", [me])
        self.assertEqual(spoke(me), [1, 0])
        self.assertEqual(spoke(other), [1, 0])

        # A second start of each user names that user's lock. The root user's, here without
        # the runtime folder, still finds the lock taken: one user never runs two copies.
        env_without_run = dict(self.root_env)
        env_without_run.pop("XDG_RUNTIME_DIR")
        p = subprocess.run([self.program, "-x"], env=env_without_run, capture_output=True,
                           text=True, timeout=30, cwd=self.dir)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout.splitlines(),
                         ["orlavonix is already running, redirecting startupinfo",
                          'If orlavonix is not running, delete the file "%s"' % lock_path(0)])
        # The other user's second start hands its link over to that user's copy.
        code, out, err = self.run_as("other", "-x", link % "otheragain")
        self.assertEqual(code, 0, err)
        self.assertEqual(out.splitlines(),
                         ["orlavonix is already running, redirecting startupinfo",
                          'If orlavonix is not running, delete the file "%s"' % lock_path(OTHER)])
        self.assertTrue(wait_until(lambda: self.player("otheragain") and not self.player("otheruser"), 20),
                        "the other user's copy did not take its link" + self.logs())
        self.assertIsNotNone(self.player("rootuser"), "root's copy must stay as it was")

        # Each copy quits on its own user's request; both locks and sockets go.
        self.assertEqual(request(self.root_socket, "QUIT"), "OK")
        quit_other = subprocess.run(SETPRIV + [sys.executable, "-c", REQUEST, self.other_socket, "QUIT"],
                                    env=self.other_env, capture_output=True, text=True, timeout=30,
                                    cwd=self.dir)
        self.assertEqual(quit_other.stdout.strip(), "OK", quit_other.stderr)
        self.assertEqual(root_window.wait(20), 0, self.logs())
        self.assertEqual(other_window.wait(20), 0, self.logs())
        for path in (lock_path(0), lock_path(OTHER), self.root_socket, self.other_socket):
            self.assertFalse(os.path.lexists(path), path)


if __name__ == "__main__":
    unittest.main()
