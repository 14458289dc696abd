"""The window as a screen reader reads it: the real program under Xvfb, logged in to the bundled
server beside a console client, read through AT-SPI on a private D-Bus session with its own
accessibility bus and registry, the way an assistive tool walks the desktop."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
REGISTRY = "/usr/libexec/at-spi2-registryd"
TREE_NAME = "Channels and players"


def python_with_pyatspi():
    """The Debian package installs pyatspi for the system's interpreter, which may not be the
    one running the tests."""
    for python in (sys.executable, "/usr/bin/python3"):
        if python and os.path.exists(python) and subprocess.run(
                [python, "-c", "import pyatspi"], capture_output=True).returncode == 0:
            return python
    return None


class ScreenReaderEndToEnd(unittest.TestCase):
    def test_channel_tree_reads_as_it_is_shown_states_included(self):
        missing = [t for t in ("dbus-run-session", BUS_LAUNCHER, REGISTRY, "Xvfb")
                   if not (shutil.which(t) or os.path.exists(t))]
        self.assertEqual(missing, [], "missing tools (scripts/install-deps installs them)")
        python = python_with_pyatspi()
        self.assertIsNotNone(python, "python3-pyatspi is not installed")
        run = subprocess.run(["dbus-run-session", "--", python, os.path.abspath(__file__), "--inside"],
                             cwd=HERE, capture_output=True, text=True, timeout=600)
        report = run.stdout + run.stderr
        self.assertEqual(run.returncode, 0, report[-6000:])
        self.assertIn("tree read as shown", run.stdout)


# ---- Inside the private session ----

def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def tree_names(pyatspi):
    """Names of the channel tree's items in every running application's window, or None while
    no such tree is on the desktop."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None:
            continue
        pending = [app]
        while pending:
            node = pending.pop()
            try:
                if node.getRoleName() == "tree" and node.name == TREE_NAME:
                    return [node.getChildAtIndex(c).name for c in range(node.childCount)
                            if node.getChildAtIndex(c) is not None]
                pending.extend(node.getChildAtIndex(c) for c in range(node.childCount)
                               if node.getChildAtIndex(c) is not None)
            except Exception:  # an object that went away while being read
                continue
    return None


def inside():
    sys.path.insert(0, HERE)
    from e2e_support import Client, Server, wait_until
    from test_window import WINDOW, start_xvfb

    procs = []
    cleanups = []
    try:
        procs.append(subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"]))
        procs.append(subprocess.Popen([REGISTRY]))
        xvfb, display = start_xvfb()
        procs.append(xvfb)
        server = Server()
        cleanups.append(server.stop)
        state = server.control("state")
        channels = [c["name"] for c in state["channels"]]

        runtime = tempfile.mkdtemp(prefix="orlavonix-screen-reader-")
        cleanups.append(lambda: shutil.rmtree(runtime, True))
        env = dict(os.environ, DISPLAY=display, ORLAVONIX_TEST_RUNTIME_DIR=runtime,
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        for k in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(k, None)
        link = "orlavonix://127.0.0.1:%d?nickname=reader?loginname=admin?password=admin" \
               % server.udp_port
        window = subprocess.Popen([WINDOW, link], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        procs.append(window)

        other = Client(server, "micoff", sound=False)
        cleanups.append(other.quit)
        other.wait_event("cb_initDone")

        import pyatspi
        names = []

        def read():
            names[:] = tree_names(pyatspi) or []
            return names

        def shows(pred):
            return any(pred(n) for n in read())

        # Itself and the demo channels first; the other player still has the microphone on.
        def first_view():
            read()
            return (any(n.startswith("reader, ") for n in names)
                    and all(any(n.startswith(c + ", channel") or n.startswith(c + ", sub-channel")
                                for n in names) for c in channels)
                    and any(n.startswith("micoff, ") for n in names))
        if not wait_until(first_view, 40, 0.5):
            print("the tree did not show the server; it read: %r" % names)
            return 1
        if shows(lambda n: n.startswith("micoff, ") and "microphone muted" in n):
            print("the microphone reads muted before it was: %r" % names)
            return 1

        # The other player mutes its microphone; the window's tree says so.
        reply = other.command("SET_PLAYER_FLAGS pfInputMuted")
        if not reply.startswith("OK"):
            print("the console client refused to mute: %r" % reply)
            return 1
        if not wait_until(lambda: shows(lambda n: n.startswith("micoff, ")
                                        and "microphone muted" in n), 20, 0.5):
            flags = [p.get("flags") for p in server.control("state")["players"]
                     if p["nick"] == "micoff"]
            print("the muted microphone was not read (server flags %r); the tree read: %r"
                  % (flags, names))
            return 1
        if "1" in names:
            print("the tree's column reads as a bare number: %r" % names)
            return 1
        for n in names:
            print("  " + n)
        print("tree read as shown")
        return 0
    finally:
        for c in reversed(cleanups):
            try:
                c()
            except Exception as e:  # one failed clean-up must not keep the others from running
                print("clean-up: %s" % e)
        for p in reversed(procs):
            stop(p)


if __name__ == "__main__":
    if "--inside" in sys.argv:
        sys.exit(inside())
    unittest.main()
