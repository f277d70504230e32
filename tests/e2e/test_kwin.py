#!/usr/bin/python3
"""The strip as a layer surface on KWin (kwin_wayland --virtual, from a copy of the binary
without its file capability, which this container does not permit). Debian's KWin offers no
screenshot interface a test may use and no virtual pointer, so what is checked is what the
compositor says to the program on the wire (WAYLAND_DEBUG): KWin offers the layer shell,
configures the strip at the size the twips rule gives, with its anchors, layer and margins,
takes its picture and raises no protocol error."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from vornell_e2e import _die_with_parent, binary_under_test, wait_for

SOCKET = "wayland-vornell-kwin"


class KWin(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vornell-kwin-")
        cls.runtime = os.path.join(cls.tmp, "run")
        os.makedirs(cls.runtime, mode=0o700)
        nobus = "unix:path=" + os.path.join(cls.tmp, "no-bus-here")
        cls.env = {"PATH": "/usr/bin:/bin", "HOME": cls.tmp, "XDG_RUNTIME_DIR": cls.runtime,
                   "LANG": "C.UTF-8", "DBUS_SESSION_BUS_ADDRESS": nobus,
                   "DBUS_SYSTEM_BUS_ADDRESS": nobus}
        # A copy carries no file capability.
        kwin = os.path.join(cls.tmp, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), kwin)
        log = open(os.path.join(cls.tmp, "kwin.log"), "wb")
        cls.kwin = subprocess.Popen(
            [kwin, "--virtual", "--socket", SOCKET, "--width", "1280", "--height", "800",
             "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities"],
            env=cls.env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
            cwd=cls.tmp, preexec_fn=_die_with_parent)
        log.close()
        try:
            wait_for("KWin's socket", lambda: cls.kwin.poll() is not None or os.path.exists(
                os.path.join(cls.runtime, SOCKET)), timeout=30)
            if cls.kwin.poll() is not None:
                raise RuntimeError("kwin_wayland ended: " + cls.log("kwin.log")[-3000:])
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.kwin.poll() is None:
            os.killpg(cls.kwin.pid, signal.SIGKILL)
        cls.kwin.wait(timeout=10)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def log(cls, name):
        with open(os.path.join(cls.tmp, name), "rb") as f:
            return f.read().decode(errors="replace")

    def wire(self, ini):
        """What the program and KWin said to each other until the strip's first picture was
        taken and a second had passed: the program's WAYLAND_DEBUG lines."""
        app = os.path.join(self.tmp, "app")
        shutil.rmtree(app, ignore_errors=True)
        os.makedirs(app)
        shutil.copy2(binary_under_test(), os.path.join(app, "vornell"))
        with open(os.path.join(app, "vornell.ini"), "w") as f:
            f.write(ini)
        env = dict(self.env, WAYLAND_DISPLAY=SOCKET, WAYLAND_DEBUG="client")
        with open(os.path.join(self.tmp, "vornell.log"), "wb") as out:
            proc = subprocess.Popen([os.path.join(app, "vornell")], env=env, stdout=out,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                    preexec_fn=_die_with_parent)
        try:
            # The picture goes after the configure is acknowledged.
            wait_for("the strip's first picture", lambda: proc.poll() is not None or re.search(
                r"ack_configure\(\d+\)(.|\n)*wl_surface@\d+\.attach\(wl_buffer",
                self.log("vornell.log")), timeout=20)
            # Time for a refusal to come back.
            time.sleep(1)
            self.assertIsNone(proc.poll(), self.log("vornell.log")[-3000:])
            return self.log("vornell.log")
        finally:
            proc.kill()
            proc.wait(timeout=10)

    def test_the_strip_is_a_layer_surface(self):
        # name, settings, layer (1 bottom, 2 top), anchor (bottom|right 10, top|right 9),
        # size, margins (top, right, bottom, left)
        cases = [
            ("one row in the corner", "[Options]\nAlwaysOnTop=0\nShowDateAndTime=0\n"
             "[View]\nShowOnTop=0\n", 1, 10, (209, 16), (0, 0, 0, 0)),
            ("two rows along the top, always on top", "[Options]\nAlwaysOnTop=1\n"
             "ShowDateAndTime=1\n[View]\nShowOnTop=1\n", 2, 9, (193, 33), (0, 43, 0, 0)),
        ]
        for name, ini, layer, anchor, size, margins in cases:
            with self.subTest(name):
                wire = self.wire(ini)
                self.assertRegex(wire, r'global\(\d+, "zwlr_layer_shell_v1", \d+\)')
                made = re.findall(r'zwlr_layer_surface_v1@(\d+)\.set_anchor\((\d+)\)', wire)
                self.assertEqual({int(a) for _, a in made}, {anchor})
                self.assertRegex(wire, rf'get_layer_surface\(new id zwlr_layer_surface_v1@\d+, '
                                       rf'wl_surface@\d+, nil, {layer}, "vornell"\)')
                self.assertRegex(wire, r"set_margin\({}, {}, {}, {}\)".format(*margins))
                self.assertRegex(wire, r"set_exclusive_zone\(0\)")
                self.assertRegex(wire, r"set_keyboard_interactivity\(0\)")
                # KWin's answer: the size asked for.
                self.assertRegex(wire, r"zwlr_layer_surface_v1@\d+\.configure\(\d+, {}, {}\)"
                                 .format(*size))
                self.assertNotRegex(wire, r"wl_display@1\.error|protocol error")


if __name__ == "__main__":
    unittest.main(verbosity=2, warnings="ignore")
