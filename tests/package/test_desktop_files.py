"""The desktop entry, the AppStream metadata and the manual pages pass the distribution's own
checkers."""

import html.parser
import os
import shutil
import subprocess
import unittest
import xml.etree.ElementTree as ET

SOURCE_DIR = os.environ.get("ORLAVONIX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
DATA = os.path.join(SOURCE_DIR, "data")
# The reverse-DNS application id: desktop file, AppStream id and portal registration.
APP_ID = "io.github.orlavonix.Orlavonix"


def tool(name):
    path = shutil.which(name)
    if not path:
        raise AssertionError("%s is not installed (scripts/install-deps installs it)" % name)
    return path


class DesktopFilesTest(unittest.TestCase):
    def run_tool(self, *args):
        p = subprocess.run(args, capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 0, "%s failed:\n%s%s" % (args[0], p.stdout, p.stderr))
        return p

    def test_desktop_entry_validates_and_handles_links(self):
        entry = os.path.join(DATA, "desktop", APP_ID + ".desktop")
        p = self.run_tool(tool("desktop-file-validate"), entry)
        self.assertEqual(p.stdout.strip(), "", "hints from desktop-file-validate")
        with open(entry) as f:
            lines = f.read().splitlines()
        self.assertIn("MimeType=x-scheme-handler/orlavonix;", lines)
        self.assertIn("Exec=orlavonix %u", lines)

    def test_appstream_metadata_validates(self):
        meta = os.path.join(DATA, "desktop", APP_ID + ".metainfo.xml")
        self.run_tool(tool("appstreamcli"), "validate", "--no-net", meta)
        # One name everywhere: portals know the program by the id the window registers.
        root = ET.parse(meta).getroot()
        self.assertEqual(root.findtext("id"), APP_ID)
        self.assertEqual(root.findtext("launchable"), APP_ID + ".desktop")
        with open(os.path.join(SOURCE_DIR, "src", "app", "DesktopPortal.h")) as f:
            self.assertIn('AppId = "%s";' % APP_ID, f.read())

    def test_manual_pages_have_no_formatting_warnings(self):
        for page in ("orlavonix.1", "orlavonix-cli.1"):
            with self.subTest(page=page):
                p = subprocess.run([tool("groff"), "-man", "-Tutf8", "-ww", "-z",
                                    os.path.join(DATA, "man", page)],
                                   capture_output=True, text=True, timeout=60)
                self.assertEqual((p.returncode, p.stderr), (0, ""))

    def test_manual_pages_link_only_to_what_exists(self):
        manual = os.path.join(DATA, "manual")

        class Links(html.parser.HTMLParser):
            def __init__(self):
                super().__init__()
                self.targets, self.ids = [], set()

            def handle_starttag(self, tag, attrs):
                a = dict(attrs)
                if "id" in a:
                    self.ids.add(a["id"])
                for key in ("href", "src"):
                    if key in a and "://" not in a[key]:
                        self.targets.append(a[key])

        pages = {}
        for name in os.listdir(manual):
            if name.endswith(".htm"):
                p = Links()
                with open(os.path.join(manual, name)) as f:
                    p.feed(f.read())
                pages[name] = p
        self.assertIn("default.htm", pages)
        for name, p in pages.items():
            for target in p.targets:
                with self.subTest(page=name, target=target):
                    path, _, anchor = target.partition("#")
                    path = path or name
                    self.assertTrue(os.path.isfile(os.path.join(manual, path)))
                    if anchor:
                        self.assertIn(anchor, pages[path].ids)


if __name__ == "__main__":
    unittest.main()
