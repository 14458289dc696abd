"""The Debian package on its own: built by CPack, checked by lintian, unpacked with dpkg -x into a
scratch root (never installed), and its programs run with the build tree hidden from them, so the
codec library, the sounds and the manual can only come from the unpacked tree."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
import e2e_support  # noqa: E402
from e2e_support import (Client, Server, SoundPeer, dominant, free_port, rms, start_xvfb, tone,  # noqa: E402
                          wait_until)
from test_window import request  # noqa: E402

SOURCE_DIR = os.path.realpath(os.environ.get("ORLAVONIX_SOURCE_DIR",
                                             os.path.join(os.path.dirname(__file__), "..", "..")))
BUILD_DIR = os.path.realpath(os.environ.get("ORLAVONIX_BUILD_DIR", os.path.join(SOURCE_DIR, "build")))
PRIVATE = "usr/lib/orlavonix"
APP_ID = "io.github.orlavonix.Orlavonix"
# Places a program could find our files in besides its own folder; none may exist here.
OUTSIDE = ["/usr/local/orlavonix2", "/usr/local/lib/orlavonix", "/usr/lib/orlavonix"]


def tool(name):
    path = shutil.which(name)
    if not path:
        raise AssertionError("%s is not installed (scripts/install-deps installs it)" % name)
    return path


def stop(p):
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def run(args, **kw):
    p = subprocess.run(args, capture_output=True, text=True, **kw)
    if p.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(args), p.returncode, p.stdout[-3000:],
                                                       p.stderr[-3000:]))
    return p


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for path in OUTSIDE:
            if os.path.exists(path):
                raise AssertionError("%s exists; the unpacked package could use it" % path)
        cls.scratch = tempfile.mkdtemp(prefix="orlavonix-package-")
        run(["nice", "-n", "10", "cmake", "--build", BUILD_DIR, "-j2", "--target",
             "orlavonix_installables"], timeout=1500)
        out = os.path.join(cls.scratch, "out")
        run([tool("cpack"), "-G", "DEB", "-B", out], cwd=BUILD_DIR, timeout=600)
        debs = glob.glob(os.path.join(out, "orlavonix_*.deb"))
        if len(debs) != 1:
            raise AssertionError("expected one package, found %r" % debs)
        cls.deb = debs[0]
        cls.root = os.path.join(cls.scratch, "root")
        run([tool("dpkg"), "-x", cls.deb, cls.root])
        cls.wrapper = cls.hidden(os.path.join(cls.root, "usr/bin/orlavonix-cli"))

    @classmethod
    def hidden(cls, program):
        """A script that runs program in a mount namespace of its own, in which the build tree
        and the sources are covered by empty folders."""
        wrapper = os.path.join(cls.scratch, "hidden-" + os.path.basename(program))
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec %s -m sh -c 'mount -t tmpfs none \"%s\" && mount -t tmpfs none \"%s\""
                    " && exec \"$0\" \"$@\"' \"%s\" \"$@\"\n"
                    % (tool("unshare"), BUILD_DIR, SOURCE_DIR, program))
        os.chmod(wrapper, 0o755)
        return wrapper

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_control_fields_name_the_run_time_libraries(self):
        control = run([tool("dpkg-deb"), "-f", self.deb]).stdout
        depends = next(l for l in control.splitlines() if l.startswith("Depends:"))
        # libspeex is only opened at run time; libgsm and Qt come from dpkg-shlibdeps.
        for lib in ("libspeex1", "libgsm1", "libqt6widgets6", "libc6"):
            self.assertIn(lib, depends)

    def test_layout_keeps_everything_beside_the_real_programs(self):
        private = os.path.join(self.root, PRIVATE)
        for name in ("orlavonix", "orlavonix-cli"):
            link = os.path.join(self.root, "usr/bin", name)
            self.assertEqual(os.readlink(link), "../lib/orlavonix/" + name)
            self.assertTrue(os.access(os.path.join(private, name), os.X_OK))
            dynamic = run([tool("readelf"), "-d", os.path.join(private, name)]).stdout
            self.assertIn("Library runpath: [$ORIGIN]", dynamic)
            self.assertNotIn(BUILD_DIR, dynamic)
        for rel in ("libHVDI.so.0.8.0", "manual/default.htm", "manual/commands.htm",
                    "manual/console.htm", "manual/images/main-window.png", "icons/orlavonix.svg"):
            self.assertTrue(os.path.isfile(os.path.join(private, rel)), rel)
        sounds = sorted(os.listdir(os.path.join(private, "sounds")))
        self.assertEqual(sounds, sorted(f for f in os.listdir(os.path.join(SOURCE_DIR, "data/sounds"))
                                        if f.endswith(".wav")))
        for rel in ("usr/share/applications/%s.desktop" % APP_ID,
                    "usr/share/metainfo/%s.metainfo.xml" % APP_ID,
                    "usr/share/icons/hicolor/scalable/apps/orlavonix.svg",
                    "usr/share/icons/hicolor/48x48/apps/orlavonix.png",
                    "usr/share/man/man1/orlavonix.1.gz", "usr/share/man/man1/orlavonix-cli.1.gz",
                    "usr/share/doc/orlavonix/copyright"):
            self.assertTrue(os.path.isfile(os.path.join(self.root, rel)), rel)
        self.assertFalse(os.path.exists(os.path.join(self.root, "usr/local")))

    def test_desktop_database_registers_the_link_handler(self):
        # What the desktop-file-utils trigger does after installing, on a copy of the entries.
        apps = os.path.join(self.scratch, "applications")
        shutil.copytree(os.path.join(self.root, "usr/share/applications"), apps, dirs_exist_ok=True)
        run([tool("update-desktop-database"), apps])
        with open(os.path.join(apps, "mimeinfo.cache")) as f:
            self.assertIn("x-scheme-handler/orlavonix=%s.desktop;" % APP_ID,
                          f.read().splitlines())

    def test_lintian_finds_nothing_unexplained(self):
        # Findings we explain instead of fixing sit in the package's lintian overrides.
        p = subprocess.run([tool("lintian"), "--fail-on", "error,warning", self.deb],
                           capture_output=True, text=True, timeout=600)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)

    def test_unpacked_window_opens_its_own_manual(self):
        # A stand-in browser, first in the program's list, records the address it is given.
        bindir = os.path.join(self.scratch, "browser")
        os.makedirs(bindir, exist_ok=True)
        opened = os.path.join(self.scratch, "opened.txt")
        with open(os.path.join(bindir, "mozilla"), "w") as f:
            f.write("#!/bin/sh\necho \"$1\" >> %s\n" % opened)
        os.chmod(os.path.join(bindir, "mozilla"), 0o755)
        xvfb, display = start_xvfb()
        self.addCleanup(stop, xvfb)
        runtime = tempfile.mkdtemp(prefix="orlavonix-package-window-")
        self.addCleanup(shutil.rmtree, runtime, True)
        env = dict(os.environ, DISPLAY=display, ORLAVONIX_TEST_RUNTIME_DIR=runtime,
                   PATH=bindir + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
        for k in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(k, None)
        log = os.path.join(runtime, "window.log")
        with open(log, "w") as out:
            window = subprocess.Popen([self.hidden(os.path.join(self.root, "usr/bin/orlavonix"))], env=env,
                                      stdout=out, stderr=subprocess.STDOUT)
        self.addCleanup(stop, window)

        def said():
            with open(log) as f:
                return "exit status %r, output: %s" % (window.poll(), f.read()[-2000:])
        def find():
            return subprocess.run([tool("xdotool"), "search", "--onlyvisible", "--class", "orlavonix"],
                                  env=env, capture_output=True, text=True, timeout=10).stdout.split()
        self.assertTrue(wait_until(lambda: window.poll() is not None or find(), 60, 0.2)
                        and window.poll() is None, "the unpacked window did not appear; " + said())
        wid = find()[0]
        # Help -> Read manual, by keyboard.
        run([tool("xdotool"), "windowfocus", "--sync", wid, "key", "--delay", "200", "alt+h", "Return"],
            env=env, timeout=30)
        self.assertTrue(wait_until(lambda: os.path.exists(opened), 20), "no browser was started")
        with open(opened) as f:
            url = f.read().strip()
        expected = "file://" + os.path.join(self.root, PRIVATE, "manual/default.htm")
        self.assertEqual(url, expected)
        self.assertTrue(os.path.isfile(url[len("file://"):]))

    def window_env(self, display, **extra):
        runtime = tempfile.mkdtemp(prefix="orlavonix-package-window-")
        self.addCleanup(shutil.rmtree, runtime, True)
        env = dict(os.environ, DISPLAY=display, ORLAVONIX_TEST_RUNTIME_DIR=runtime, **extra)
        for k in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(k, None)
        return env, os.path.join(runtime, ".orlavonixclient")

    def test_unpacked_window_plays_event_sounds_from_its_own_folder(self):
        # A player joining plays "07.newplayer.wav"; without the unpacked sounds folder the
        # same join stays silent, so nothing else supplied the sound.
        sounds = os.path.join(self.root, PRIVATE, "sounds")
        for present in (True, False):
            with self.subTest(sounds_present=present):
                if not present:
                    os.rename(sounds, sounds + ".aside")
                    self.addCleanup(os.rename, sounds + ".aside", sounds)
                xvfb, display = start_xvfb()
                self.addCleanup(stop, xvfb)
                server = Server()
                self.addCleanup(server.stop)
                port = free_port()
                env, sock = self.window_env(display, ORLAVONIX_SOUND="net:%d:L" % port)
                window = subprocess.Popen(
                    [self.hidden(os.path.join(self.root, "usr/bin/orlavonix")),
                     "orlavonix://127.0.0.1:%d?nickname=Ann" % server.udp_port],
                    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.addCleanup(stop, window)
                peer = SoundPeer(port)
                peer.start()
                self.addCleanup(peer.stop)
                self.assertTrue(peer.connected.wait(60), "the window's sound port")
                self.assertTrue(wait_until(lambda: any(
                    p["nick"] == "Ann" and p.get("connected") for p in server.control("state")["players"]),
                    60), "the unpacked window did not log in")
                self.assertTrue(wait_until(lambda: os.path.exists(sock), 10))
                since = time.monotonic()
                e2e_support.CLI = self.wrapper
                zed = Client(server, "Zed", sound=False)
                self.addCleanup(lambda: zed.proc.poll() is None and zed.proc.kill())
                zed.wait_event("cb_initDone")
                self.assertTrue(wait_until(lambda: "Zed" in request(sock, "GET_PLAYERS"), 10))
                if present:
                    self.assertTrue(wait_until(lambda: rms(peer.recorded(since)) > 500, 10),
                                    "no event sound was played")
                else:
                    # A second of the device's output after the join, all of it silent.
                    self.assertTrue(wait_until(lambda: len(peer.recorded(since)) > 22050, 10))
                    self.assertLess(rms(peer.recorded(since)), 50)
                zed.quit()
                stop(window)
                peer.stop()

    def voice_client(self, server, nick):
        c = Client(server, nick)
        self.addCleanup(lambda: c.proc.poll() is None and c.proc.kill())
        self.addCleanup(c.peer.stop)
        return c

    def test_unpacked_console_client_talks_through_its_own_codec_library(self):
        server = Server()
        self.addCleanup(server.stop)
        e2e_support.CLI = self.wrapper
        a, b = self.voice_client(server, "alice"), self.voice_client(server, "bob")
        for c in (a, b):
            c.wait_event("cb_initDone")
            self.assertTrue(c.peer.connected.wait(10), "sound port of %s" % c.nickname)
        # Lobby speaks with the CELP coder of the codec library beside the program.
        self.assertTrue(a.command("TALK ON").startswith("OK"))
        a.peer.play(tone(600, 1.0))
        self.assertTrue(wait_until(lambda: len([p for p in self.chunks(b) if rms(p) > 600]) >= 4, 15),
                        "bob heard too little")
        self.assertTrue(a.command("TALK OFF").startswith("OK"))
        loud = [p for p in self.chunks(b) if rms(p) > 600]
        self.assertEqual(dominant(loud[len(loud) // 2], [300, 600, 900, 1200]), 600)
        self.assertEqual(a.quit(), 0)
        self.assertEqual(b.quit(), 0)

    @staticmethod
    def chunks(client, window=2205):
        s = client.peer.recorded(0)
        return [s[i:i + window] for i in range(0, len(s) - window, window)]

    def test_unpacked_console_client_without_its_library_cannot_talk(self):
        # The same run with the library taken out of the unpacked tree must fail: proof that
        # nothing outside the tree was found.
        private = os.path.join(self.root, PRIVATE)
        lib = os.path.join(private, "libHVDI.so.0.8.0")
        os.rename(lib, lib + ".aside")
        self.addCleanup(os.rename, lib + ".aside", lib)
        server = Server()
        self.addCleanup(server.stop)
        e2e_support.CLI = self.wrapper
        c = self.voice_client(server, "carl")
        self.assertTrue(wait_until(lambda: c.proc.poll() is not None, 20), "the client kept running")
        self.assertNotEqual(c.proc.returncode, 0)
        self.assertIn("(libHVDI.so.0.8.0) Maybe not installed?", c.proc.stderr.read())
        c.proc.stderr.close()


if __name__ == "__main__":
    unittest.main()
