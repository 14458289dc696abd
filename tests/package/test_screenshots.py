"""scripts/screenshots makes the manual's pictures of the real window and of every dialog, and fails
without a window."""

import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.environ.get("ORLAVONIX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(SOURCE_DIR, "scripts", "screenshots")
WINDOW = os.environ["ORLAVONIX_WINDOW"]
# One picture per dialog the program creates.
DIALOG_PICTURES = ("connect", "about", "quick-connect", "create-channel", "register", "send-message",
                   "sound-settings", "reconnect", "connection-info", "server-info", "settings",
                   "choose-key", "keybindings", "define-keybinding", "local-connection",
                   "permissions", "ip-bans", "server-list-filter")


class ScreenshotsTest(unittest.TestCase):
    def setUp(self):
        self.out = tempfile.mkdtemp(prefix="orlavonix-shots-test-")
        self.addCleanup(shutil.rmtree, self.out, True)

    def test_picture_of_the_connected_window(self):
        p = subprocess.run([SCRIPT, self.out, WINDOW], capture_output=True, text=True, timeout=300)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        shot = os.path.join(self.out, "main-window.png")
        info = subprocess.run(["identify", "-format", "%w %h %k", shot], capture_output=True, text=True,
                              check=True).stdout.split()
        width, height, colours = map(int, info)
        # The main window alone, not the whole screen.
        self.assertTrue(300 <= width < 640 and 300 <= height < 600, (width, height))
        self.assertGreater(colours, 50, "the picture is nearly blank")
        # Every dialog, at the size of its content: none at the size of an unlaid-out window.
        for name in DIALOG_PICTURES:
            path = os.path.join(self.out, name + ".png")
            self.assertTrue(os.path.exists(path), name)
            w, h = map(int, subprocess.run(["identify", "-format", "%w %h", path], capture_output=True,
                                           text=True, check=True).stdout.split())
            self.assertNotEqual((w, h), (640, 480), name)
            self.assertLess(w * h, 1024 * 700, name)
        # The manual shows each of them.
        with open(os.path.join(SOURCE_DIR, "data", "manual", "default.htm"), encoding="utf-8") as f:
            manual = f.read()
        for name in DIALOG_PICTURES:
            self.assertIn('src="images/%s.png"' % name, manual)
            self.assertTrue(os.path.exists(os.path.join(SOURCE_DIR, "data", "manual", "images",
                                                        name + ".png")), name)

        # The dark look chosen in Settings: the same window, dark, and the manual shows it.
        def mean(name):
            return float(subprocess.run(["identify", "-format", "%[fx:mean]",
                                         os.path.join(self.out, name + ".png")],
                                        capture_output=True, text=True, check=True).stdout)
        self.assertGreater(mean("main-window"), 0.5)
        for name in ("main-window-dark", "settings-other-dark"):
            self.assertLess(mean(name), 0.4, name)
        for name in ("main-window-dark", "settings-other", "settings-other-dark"):
            self.assertIn('src="images/%s.png"' % name, manual)

    def test_a_program_without_a_window_fails(self):
        p = subprocess.run([SCRIPT, self.out, "/bin/true"], capture_output=True, text=True, timeout=300)
        self.assertNotEqual(p.returncode, 0)
        self.assertIn("the window did not appear", p.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.out, "main-window.png")))


if __name__ == "__main__":
    unittest.main()
