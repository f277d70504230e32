#!/usr/bin/python3
"""The command line of the real program: help and version without a display, a bad option
refused with status 2, the toolkit's own options (a session manager's -session) accepted, a
plain message and status 1 where no display can be reached, and the manual page saying the
same as --help."""

import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from vornell_e2e import XSession, Vornell, binary_under_test, clock_env, wait_for

SOURCE = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
QUICK = 20  # seconds: these end at once, before any window


def about_box_version():
    """The version the about box shows ("Version 2.1"), from its source."""
    with open(os.path.join(SOURCE, "src", "about", "AboutBox.cpp")) as f:
        return re.search(r'"Version ([0-9][0-9.]*)"', f.read()).group(1)


def unused_display():
    """An X display number no server listens on."""
    for n in range(700, 800):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return f":{n}"
    raise RuntimeError("no free display number")


def connects(path):
    """Whether a Unix socket at path accepts a connection."""
    with socket.socket(socket.AF_UNIX) as s:
        try:
            s.connect(path)
            return True
        except OSError:
            return False


class CommandLine(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vornell-cli-")
        # A copy of its own, so nothing is written beside the build's program.
        cls.dir = os.path.join(cls.tmp, "app")
        os.makedirs(cls.dir)
        cls.binary = os.path.join(cls.dir, "vornell")
        shutil.copy2(binary_under_test(), cls.binary)
        cls.runtime = os.path.join(cls.tmp, "run")
        os.makedirs(cls.runtime, mode=0o700)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def environment(self, **extra):
        """No display of any kind unless a test gives one; a home of the test's own."""
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "DISPLAY", "WAYLAND_", "XDG_SESSION"))}
        env.update(HOME=self.tmp, XDG_RUNTIME_DIR=self.runtime,
                   XDG_CONFIG_HOME=os.path.join(self.tmp, "config"))
        env.update(extra)
        return env

    def run_program(self, *args, **env):
        return subprocess.run([self.binary, *args], env=self.environment(**env),
                              capture_output=True, text=True, timeout=QUICK,
                              stdin=subprocess.DEVNULL)

    def assertOneLine(self, text, *parts):
        self.assertRegex(text, r"\Avornell: [^\n]+\n\Z", "one line, named")
        for part in parts:
            self.assertIn(part, text)

    def test_help_and_version_need_no_display(self):
        version = about_box_version()
        # name, arguments, whether it prints the version
        cases = [
            ("--help", ["--help"], False), ("-h", ["-h"], False),
            ("--help-all", ["--help-all"], False),
            ("--version", ["--version"], True), ("-v", ["-v"], True),
            # Help first, as Qt's own parser has it.
            ("version after help", ["--help", "--version"], False),
        ]
        for name, args, prints_version in cases:
            with self.subTest(name):
                result = self.run_program(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "")
                if prints_version:
                    self.assertEqual(result.stdout, f"Vornell {version}\n")
                else:
                    self.assertTrue(result.stdout.startswith("Usage: "), result.stdout)
                    for option in ("-h, --help", "-v, --version"):
                        self.assertIn(option, result.stdout)
        everything = self.run_program("--help-all").stdout
        for option in ("-session <value>", "-display <value>", "-name <value>",
                       "-platform <value>", "-reverse"):
            self.assertIn(option, everything)
        options = self.run_program("--help").stdout.split("Options:\n", 1)[1]
        self.assertNotIn("-session", options, "the toolkit's options are listed by --help-all")

    def test_bad_command_line(self):
        cases = [
            ("unknown long option", ["--frobnicate"], "'frobnicate'"),
            ("unknown short option", ["-x"], "'x'"),
            ("unknown word option", ["-frobnicate"], "'frobnicate'"),
            ("an argument", ["stray"], "'stray'"),
            ("-session without its id", ["-session"], "-session"),
            ("a bad option after a good one", ["-session", "xyz", "--nope"], "'nope'"),
        ]
        # With a display that does not exist: the command line is read before any display.
        for name, args, part in cases:
            with self.subTest(name):
                result = self.run_program(*args, DISPLAY=unused_display())
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertOneLine(result.stderr, part, "vornell --help")

    def kms_config(self):
        """An eglfs configuration naming a DRM device that does not exist."""
        path = os.path.join(self.tmp, "kms.json")
        with open(path, "w") as f:
            f.write('{"device": "/nonexistent/dri/card0"}')
        return path

    def test_no_display(self):
        missing = unused_display()
        # name, arguments, environment, what the message names
        cases = [
            ("Wayland only, nothing to reach", [], {"WAYLAND_DISPLAY": "wayland-vornell-none"},
             ["Wayland", "DISPLAY is not set"]),
            ("a Wayland session without DISPLAY", [], {"XDG_SESSION_TYPE": "wayland"},
             ["Wayland", "DISPLAY is not set"]),
            ("DISPLAY pointing at nothing", [], {"DISPLAY": missing}, [missing]),
            ("no display at all", [], {}, ["DISPLAY is not set"]),
            ("-display pointing at nothing", ["-display", missing], {}, [missing]),
            ("Wayland chosen", [], {"QT_QPA_PLATFORM": "wayland", "DISPLAY": missing},
             ["Wayland"]),
            ("a platform that does not exist", [], {"QT_QPA_PLATFORM": "nosuchplatform"},
             ['"nosuchplatform"']),
            ("-platform before QT_QPA_PLATFORM", ["-platform", "nosuchplatform"],
             {"QT_QPA_PLATFORM": "offscreen"}, ['"nosuchplatform"']),
            ("every fallback tried", [], {"QT_QPA_PLATFORM": "nosuchplatform;xcb"},
             ['"nosuchplatform"', "DISPLAY is not set"]),
            # Platforms that load but find no screen: one left the program to crash, the other
            # aborts by itself.
            ("a frame buffer that is not there", [],
             {"QT_QPA_PLATFORM": "linuxfb:fb=/nonexistent/fb0"}, ['"linuxfb"', "no screen"]),
            ("a GPU that is not there", ["-platform", "eglfs"],
             {"QT_QPA_EGLFS_INTEGRATION": "eglfs_kms", "QT_QPA_EGLFS_KMS_CONFIG": self.kms_config()},
             ['"eglfs"', "no screen"]),
        ]
        for name, args, env, parts in cases:
            with self.subTest(name):
                result = self.run_program(*args, **env)
                # Qt's own failure is an abort (status 134) with several lines.
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertOneLine(result.stderr, "cannot show a window", *parts)

    def weston(self):
        """A headless compositor (no layer shell) on a socket of this test's own; stopped at
        cleanup. Its name, as WAYLAND_DISPLAY takes it."""
        name = "wayland-vornell-cli"
        log = open(os.path.join(self.tmp, "weston.log"), "wb")
        proc = subprocess.Popen(["weston", "--backend=headless-backend.so", f"--socket={name}",
                                 "--no-config", "--idle-time=0"],
                                env=self.environment(), stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True)
        log.close()

        def stop():
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait(timeout=10)
        self.addCleanup(stop)
        wait_for("weston's socket", lambda: proc.poll() is None and connects(
            os.path.join(self.runtime, name)) or proc.poll() is not None)
        self.assertIsNone(proc.poll(), "weston ended: " + open(
            os.path.join(self.tmp, "weston.log")).read()[-2000:])
        return name

    def started_platform(self, args, env):
        """The Qt platform plugin the running program loaded; fails if it ended instead."""
        ini = os.path.join(self.dir, "vornell.ini")
        if os.path.exists(ini):
            os.unlink(ini)
        log = os.path.join(self.tmp, "platform.log")
        with open(log, "wb") as out:
            proc = subprocess.Popen([self.binary, *args], stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT, env=self.environment(**env))
        try:
            wait_for("the settings written at start-up", lambda: proc.poll() is not None or (
                os.path.exists(ini) and "[View]" in open(ini).read()))
            if proc.poll() is not None:
                self.fail(f"ended with status {proc.returncode}: {open(log).read()}")
            with open(f"/proc/{proc.pid}/maps") as f:
                maps = f.read()
            return [name for name, library in (("wayland", "libqwayland"), ("xcb", "libqxcb."))
                    if f"platforms/{library}" in maps]
        finally:
            proc.kill()
            proc.wait(timeout=10)

    def test_which_platform_with_a_compositor(self):
        wayland = self.weston()
        missing = unused_display()
        with XSession(wm=False, a11y=False) as x:
            live = x.env["DISPLAY"]
            # name, arguments, environment, the platform it runs on or the message it ends with
            cases = [
                ("a stale DISPLAY falls through to Wayland", [], {"DISPLAY": missing}, "wayland"),
                ("a live DISPLAY: XWayland", [], {"DISPLAY": live}, "xcb"),
                ("no DISPLAY", [], {}, "wayland"),
                ("QT_QPA_PLATFORM wins", [], {"DISPLAY": missing, "QT_QPA_PLATFORM": "xcb"},
                 f'cannot open X display "{missing}"'),
                ("-platform wins", ["-platform", "xcb"], {"DISPLAY": missing},
                 f'cannot open X display "{missing}"'),
                ("-display chooses X", ["-display", missing], {"DISPLAY": live},
                 f'cannot open X display "{missing}"'),
            ]
            for name, args, env, outcome in cases:
                with self.subTest(name):
                    env = dict(env, WAYLAND_DISPLAY=wayland)
                    if outcome in ("wayland", "xcb"):
                        self.assertEqual(self.started_platform(args, env), [outcome])
                    else:
                        result = self.run_program(*args, **env)
                        self.assertEqual(result.returncode, 1, result.stderr)
                        self.assertOneLine(result.stderr, "cannot show a window", outcome)

    def test_no_title_bar_buttons_on_wayland(self):
        # The toolkit's own title bars (a compositor without server-side frames, as weston)
        # would give every framed window minimise, maximise and close buttons: an alarm's box
        # is shown without them, unless the user asks for them.
        wayland = self.weston()
        ini = ("[Options]\nEnableAlarm=1\nHourlyChime=0\n[Alarms]\nAlarm1Time=09:00 AM\n"
               "Alarm1Message=on Wayland\nAlarm1Enabled=1\n")
        for name, own, drawn in (("by default", None, False), ("asked for", "0", True)):
            with self.subTest(name):
                with open(os.path.join(self.dir, "vornell.ini"), "w") as f:
                    f.write(ini)
                # Two seconds before the alarm's minute, by the program's clock.
                day = int(time.time()) // 86400 * 86400
                env = self.environment(WAYLAND_DISPLAY=wayland, WAYLAND_DEBUG="client",
                                       **clock_env(day + 9 * 3600 - 2))
                if own is not None:
                    env["QT_WAYLAND_DISABLE_WINDOWDECORATION"] = own
                log = os.path.join(self.tmp, "alarm.log")
                with open(log, "wb") as out:
                    proc = subprocess.Popen([self.binary], stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=subprocess.STDOUT, env=env)
                try:
                    wait_for("the alarm's box", lambda: proc.poll() is not None or
                             'set_title("Alarm 1")' in open(log, errors="replace").read())
                    self.assertIsNone(proc.poll(), open(log, errors="replace").read()[-2000:])
                    with open(f"/proc/{proc.pid}/maps") as f:
                        decorations = "wayland-decoration-client" in f.read()
                    self.assertEqual(decorations, drawn)
                finally:
                    proc.kill()
                    proc.wait(timeout=10)

    def test_toolkit_options_accepted(self):
        cases = [
            ("a session manager's restart", ["-session", "xyz"]),
            ("--session", ["--session", "xyz"]),
            ("session and instance name", ["-session", "10d4e0c6_1", "-name", "vornell-test"]),
            ("style and direction", ["-style", "fusion", "-reverse"]),
            ("-platform", ["-platform", "offscreen"]),
        ]
        ini = os.path.join(self.dir, "vornell.ini")
        log = os.path.join(self.tmp, "accepted.log")
        for name, args in cases:
            with self.subTest(name):
                if os.path.exists(ini):
                    os.unlink(ini)
                with open(log, "wb") as out:
                    proc = subprocess.Popen([self.binary, *args], stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=subprocess.STDOUT,
                                            env=self.environment(QT_QPA_PLATFORM="offscreen"))
                try:
                    # Start-up writes the options back: the program got past its command line.
                    wait_for("the settings written at start-up",
                             lambda: proc.poll() is not None or (
                                 os.path.exists(ini) and "[View]" in open(ini).read()))
                    if proc.poll() is not None:
                        with open(log) as f:
                            self.fail(f"ended with status {proc.returncode}: {f.read()}")
                finally:
                    proc.kill()
                    proc.wait(timeout=10)

    def test_toolkit_takes_its_options(self):
        # Accepted is not enough: Qt must still see them. -name sets the X11 instance name.
        with XSession(wm=False, a11y=False) as x:
            app = Vornell(x, args=["-session", "xyz", "-name", "vornell-cli-test"])
            try:
                gauge = app.wait_only_gauge()
                self.assertIn('"vornell-cli-test"', x.prop(gauge.id, "WM_CLASS"))
            finally:
                app.kill()

    def test_manual_page(self):
        build = os.environ.get("VORNELL_BUILD_DIR")
        if not build:
            raise RuntimeError("set VORNELL_BUILD_DIR to the build tree (ctest does)")
        page = os.path.join(build, "install", "vornell.1")
        env = dict(os.environ, MANWIDTH="100", LC_ALL="C")
        # What lintian checks too: groff has nothing to say about it.
        check = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page],
                               capture_output=True, text=True, timeout=60, env=env)
        self.assertEqual(check.returncode, 0, check.stderr)
        self.assertEqual(check.stderr, "", "groff warnings")
        text = subprocess.run(["man", "--nh", "--nj", "-l", page], capture_output=True, text=True, timeout=60,
                              env=env, check=True).stdout
        text = re.sub(r"\s+", " ", text)
        self.assertIn(f"Vornell {about_box_version()}", text)
        # Every option --help lists, with its words.
        help_text = self.run_program("--help").stdout
        for line in help_text.split("Options:\n", 1)[1].splitlines():
            options, words = re.match(r"\s+(\S.*?)\s{2,}(\S.*)", line).groups()
            with self.subTest(options):
                self.assertIn(options, text)
                self.assertIn(words, text)
        # Where the settings live and what the strip's letters do.
        for part in ("~/.config/vornell/vornell.ini", "/usr/lib/vornell/",
                     "~/.local/lib/vornell/vornell.ini", "XDG_CONFIG_HOME", "rebooted",
                     "logged out", "Exit Vornell", "-session"):
            with self.subTest(part):
                self.assertIn(part, text)


if __name__ == "__main__":
    unittest.main(verbosity=2, warnings="ignore")
