#!/usr/bin/python3
"""`cmake --install` into a temporary prefix: the tree, the validators, and the installed
program starting under Xvfb."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from vornell_e2e import XSession, Vornell, strip_geometry

APP_ID = "io.github.vornell.Vornell"
ICON_SIZES = (16, 32, 48, 64, 128, 256)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    entry = {}
    with open(path) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                entry[key] = value
    return entry


class Install(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        build = os.environ.get("VORNELL_BUILD_DIR")
        if not build:
            raise RuntimeError("set VORNELL_BUILD_DIR to the build tree (ctest does)")
        cls.prefix = tempfile.mkdtemp(prefix="vornell-prefix-")
        result = subprocess.run(["cmake", "--install", build, "--prefix", cls.prefix],
                                capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            shutil.rmtree(cls.prefix, ignore_errors=True)
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_tree(self):
        program = self.path("lib", "vornell", "vornell")
        self.assertTrue(os.path.isfile(program) and os.access(program, os.X_OK))
        link = self.path("bin", "vornell")
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.readlink(link), "../lib/vornell/vornell", "a relative link")
        self.assertEqual(os.path.realpath(link), os.path.realpath(program))

        entry = desktop_entry(self.path("share", "applications", APP_ID + ".desktop"))
        self.assertEqual(entry["Exec"], link)
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual(entry["Name"], "Vornell")

        for size in ICON_SIZES:
            icon = self.path("share", "icons", "hicolor", f"{size}x{size}", "apps",
                             APP_ID + ".png")
            self.assertEqual(png_size(icon), (size, size), icon)
        svg = ElementTree.parse(self.path("share", "icons", "hicolor", "scalable", "apps",
                                          APP_ID + ".svg")).getroot()
        self.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")

        metainfo = ElementTree.parse(self.path("share", "metainfo", APP_ID + ".metainfo.xml"))
        self.assertEqual(metainfo.findtext("id"), APP_ID)
        self.assertEqual(metainfo.findtext("launchable"), APP_ID + ".desktop")

    def test_validators(self):
        for argv in (["desktop-file-validate",
                      self.path("share", "applications", APP_ID + ".desktop")],
                     ["appstreamcli", "validate", "--no-net",
                      self.path("share", "metainfo", APP_ID + ".metainfo.xml")]):
            with self.subTest(argv[0]):
                result = subprocess.run(argv, capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                # desktop-file-validate passes hints and warnings with status 0.
                if argv[0] == "desktop-file-validate":
                    self.assertEqual(result.stdout.strip(), "", result.stdout)

    def test_installed_program_starts(self):
        # The settings file goes beside the real binary, not beside the link in bin/.
        with XSession(wm=False, a11y=False) as x:
            app = Vornell(x, program=self.path("bin", "vornell"))
            try:
                gauge = app.wait_only_gauge()
                app.wait_geometry(gauge.id, strip_geometry(False, False))
                self.assertTrue(os.path.isfile(self.path("lib", "vornell", "vornell.ini")))
                self.assertFalse(os.path.exists(self.path("bin", "vornell.ini")))
                self.assertTrue(app.running())
            finally:
                app.kill()
                sys.stderr.write(app.log())


if __name__ == "__main__":
    unittest.main(verbosity=2, warnings="ignore")
