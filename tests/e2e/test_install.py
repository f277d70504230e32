#!/usr/bin/python3
"""`cmake --install` into a temporary prefix: the tree, the validators, and the installed
program starting under Xvfb; where its settings file lives when the user may not write to the
program's directory; a stripped install taken away again by its manifest."""

import configparser
import gzip
import os
import pwd
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from vornell_e2e import XSession, Vornell, strip_geometry, wait_for

APP_ID = "io.github.vornell.vornell"
ICON_SIZES = (16, 32, 48, 64, 128, 256)
OPTIONS = {"Options": {"AlwaysOnTop", "ShowDateAndTime", "EnableAlarm", "HourlyChime"},
           "View": {"ShowOnTop"}}
WRITE_ERROR_TITLE = "Vornell v2.1"


def build_dir():
    build = os.environ.get("VORNELL_BUILD_DIR")
    if not build:
        raise RuntimeError("set VORNELL_BUILD_DIR to the build tree (ctest does)")
    return build


def install(prefix, *options):
    result = subprocess.run(["cmake", "--install", build_dir(), "--prefix", prefix, *options],
                            capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)


def about_box_version():
    """The version the about box shows ("Version 2.1"), from its source."""
    source = os.path.join(os.path.dirname(__file__), "..", "..", "src", "about", "AboutBox.cpp")
    with open(source) as f:
        return re.search(r'"Version ([0-9][0-9.]*)"', f.read()).group(1)


def check_metainfo(test, path):
    """The metainfo's identity, licence and newest release, and the validator's verdict."""
    metainfo = ElementTree.parse(path)
    test.assertEqual(metainfo.findtext("id"), APP_ID)
    test.assertEqual(metainfo.findtext("launchable"), APP_ID + ".desktop")
    test.assertEqual(metainfo.findtext("project_license"), "MIT")
    test.assertEqual(metainfo.find("developer").get("id"), "io.github.vornell")
    test.assertEqual(metainfo.findtext("developer/name"), "the Vornell developers")
    test.assertEqual(metainfo.find("content_rating").get("type"), "oars-1.1")
    newest = metainfo.find("releases/release")
    test.assertEqual(newest.get("version"), about_box_version(), "the about box's version")
    result = subprocess.run(["appstreamcli", "validate", "--pedantic", "--no-net", path],
                            capture_output=True, text=True, timeout=60)
    test.assertEqual(result.returncode, 0, result.stdout + result.stderr)
    # Infos pass (0.16 does not know <developer> yet); pedantic notes, warnings, errors do not.
    notes = [line for line in result.stdout.splitlines() if re.match(r"[PWE]: ", line)]
    test.assertEqual(notes, [], result.stdout)


def is_stripped(path):
    """What file(1) says of an ELF program: stripped, or with its symbols."""
    description = subprocess.run(["file", "-b", path], capture_output=True, text=True,
                                 check=True, timeout=60).stdout
    if not description.startswith("ELF"):
        raise AssertionError(f"{path} is not an ELF program: {description}")
    return ", stripped" in description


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
        cls.prefix = tempfile.mkdtemp(prefix="vornell-prefix-")
        try:
            install(cls.prefix)
        except BaseException:
            shutil.rmtree(cls.prefix, ignore_errors=True)
            raise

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

        page = self.path("share", "man", "man1", "vornell.1.gz")
        with gzip.open(page, "rt") as f:
            self.assertTrue(f.read().startswith(".TH VORNELL 1 "), page)
        with open(self.path("share", "doc", "vornell", "copyright")) as f:
            copyright_file = f.read()
        self.assertIn("\nCopyright: 2026 the Vornell developers\nLicense: Expat\n",
                      copyright_file)
        self.assertIn(" Permission is hereby granted, free of charge,", copyright_file)

    def test_validators(self):
        with self.subTest("desktop-file-validate"):
            result = subprocess.run(["desktop-file-validate",
                                     self.path("share", "applications", APP_ID + ".desktop")],
                                    capture_output=True, text=True, timeout=60)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            # It passes hints and warnings with status 0.
            self.assertEqual(result.stdout.strip(), "", result.stdout)
        with self.subTest("appstreamcli"):
            check_metainfo(self, self.path("share", "metainfo", APP_ID + ".metainfo.xml"))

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


class Uninstall(unittest.TestCase):
    """A stripped install lists every file it puts down in install_manifest.txt, so removing
    those leaves nothing but empty directories."""

    def setUp(self):
        self.prefix = tempfile.mkdtemp(prefix="vornell-strip-")
        self.addCleanup(shutil.rmtree, self.prefix, True)

    def test_stripped_install_removed_by_manifest(self):
        install(self.prefix, "--strip")
        manifest = os.path.join(build_dir(), "install_manifest.txt")
        with open(manifest) as f:
            listed = f.read().split("\n")
        put_down = sorted(os.path.join(top, name) for top, dirs, files in os.walk(self.prefix)
                          for name in files + [d for d in dirs
                                               if os.path.islink(os.path.join(top, d))])
        self.assertEqual(sorted(listed), put_down, "the manifest and the files installed")
        self.assertIn(os.path.join(self.prefix, "bin", "vornell"), listed, "the link in bin")
        self.assertIn(os.path.join(self.prefix, "share", "applications", APP_ID + ".desktop"),
                      listed)
        self.assertTrue(is_stripped(os.path.join(self.prefix, "lib", "vornell", "vornell")))

        # As the README has it: xargs rm < install_manifest.txt
        with open(manifest) as f:
            subprocess.run(["xargs", "rm"], stdin=f, check=True, timeout=60)
        left = [os.path.join(top, name) for top, dirs, files in os.walk(self.prefix)
                for name in files + [d for d in dirs if os.path.islink(os.path.join(top, d))]]
        self.assertEqual(left, [], "left behind after removing the manifest's files")


def read_settings(path):
    """The file's sections as dicts; {} when there is no file."""
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path)
    return {s: dict(parser[s]) for s in parser.sections()}


def options_written(path):
    """The file once start-up has written back the five options, else None."""
    found = read_settings(path)
    if all(keys <= set(found.get(section, {})) for section, keys in OPTIONS.items()):
        return found
    return None


def mode(path):
    return os.stat(path).st_mode & 0o7777


class SettingsHome(unittest.TestCase):
    """Where the settings file lives, for a user who may not write to the program's directory:
    as root the program runs as an ordinary user through setpriv, in a prefix that user cannot
    write, as a distribution package installs it."""

    @classmethod
    def setUpClass(cls):
        cls.root = os.geteuid() == 0
        if cls.root:
            try:
                entry = pwd.getpwnam("nobody")
                cls.user = (entry.pw_uid, entry.pw_gid)
            except KeyError:
                cls.user = (65534, 65534)
        else:
            cls.user = (os.getuid(), os.getgid())
        # In /tmp, which the user can reach whatever TMPDIR is.
        cls.prefix = tempfile.mkdtemp(prefix="vornell-system-", dir="/tmp")
        try:
            install(cls.prefix)
            # Readable for everyone, as a package leaves it, whatever the umask was.
            for top, _, _ in os.walk(cls.prefix):
                os.chmod(top, mode(top) | 0o755)
            cls.x = XSession(wm=False, a11y=False).__enter__()
        except BaseException:
            shutil.rmtree(cls.prefix, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.x.close()
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def setUp(self):
        self.program_dir = os.path.join(self.prefix, "lib", "vornell")
        self.scratch = tempfile.mkdtemp(prefix="vornell-user-", dir="/tmp")
        os.chmod(self.scratch, 0o755)
        self.home = self.user_directory("home")
        self.run_dir = self.user_directory("home", "run")
        self.user_ini = os.path.join(self.home, ".config", "vornell", "vornell.ini")
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.kill()
            text = app.log().strip()
            if text:
                sys.stderr.write(f"--- Vornell's output ---\n{text}\n")
        shutil.rmtree(self.scratch, ignore_errors=True)
        beside = os.path.join(self.program_dir, "vornell.ini")
        if os.path.lexists(beside):
            os.unlink(beside)

    def user_directory(self, *parts, mode=0o700):
        path = os.path.join(self.scratch, *parts)
        os.makedirs(path)
        os.chmod(path, mode)
        os.chown(path, *self.user)
        return path

    def start(self, program):
        """The program as the user, with a home of the user's own and XDG_CONFIG_HOME unset."""
        app = Vornell(self.x, program=program, user=self.user if self.root else None,
                      env={"HOME": self.home, "XDG_CONFIG_HOME": None,
                           "XDG_RUNTIME_DIR": self.run_dir})
        self.apps.append(app)
        return app

    def assertNoWriteMessage(self):
        boxes = [w for w in self.x.named_windows()
                 if w.name == WRITE_ERROR_TITLE and self.x.viewable(w.id)]
        self.assertEqual(boxes, [], "a write message is showing")

    def test_installed_keeps_settings_in_users_config(self):
        if not self.root:
            self.skipTest("needs root: a prefix the user cannot write, and setpriv to run as "
                          "that user")
        program = os.path.join(self.prefix, "bin", "vornell")
        app = self.start(program)
        # Start-up writes the five options back; a failed write would stop it at its message.
        written = wait_for("the options written to ~/.config/vornell/vornell.ini",
                           lambda: options_written(self.user_ini))
        self.assertEqual(written, {"Options": {"AlwaysOnTop": "0", "ShowDateAndTime": "0",
                                               "EnableAlarm": "0", "HourlyChime": "0"},
                                   "View": {"ShowOnTop": "0"}})
        gauge = app.wait_only_gauge()
        app.wait_geometry(gauge.id, strip_geometry(False, False))
        self.assertNoWriteMessage()
        self.assertEqual(os.listdir(self.program_dir), ["vornell"], "nothing beside the program")
        self.assertFalse(os.path.lexists(os.path.join(self.prefix, "bin", "vornell.ini")))
        config = os.path.join(self.home, ".config")
        for path in (config, os.path.join(config, "vornell")):
            self.assertEqual(mode(path), 0o700, path)
        self.assertEqual(os.stat(self.user_ini).st_uid, self.user[0])
        app.kill()

        # The next start reads it there: options as the user left them, alarms kept.
        with open(self.user_ini, "w") as f:
            f.write("[Options]\nShowDateAndTime=1\n"
                    "[Alarms]\nAlarm1Time=07:30 AM\nAlarm1Message=kept\nAlarm1Enabled=1\n")
        app = self.start(program)
        written = wait_for("the options written back", lambda: options_written(self.user_ini))
        self.assertEqual(written["Options"]["ShowDateAndTime"], "1")
        self.assertEqual(written["Alarms"], {"Alarm1Time": "07:30 AM", "Alarm1Message": "kept",
                                             "Alarm1Enabled": "1"})
        gauge = app.wait_only_gauge()
        app.wait_geometry(gauge.id, strip_geometry(True, False))
        self.assertNoWriteMessage()
        self.assertEqual(os.listdir(self.program_dir), ["vornell"])

    def test_root_run_under_usr_writes_nothing_there(self):
        if not self.root:
            self.skipTest("needs root: a mount namespace with a directory of its own in /usr")
        # Root may write anywhere, so the installed program is put inside /usr: in a mount
        # namespace of its own, on a tmpfs over an empty directory there, where the test reads
        # it through the program's own view of the file system.
        point = next((p for p in ("/usr/local/games", "/usr/local/src", "/usr/src", "/usr/games")
                      if os.path.isdir(p)), None)
        if point is None:
            self.skipTest("no directory in /usr to mount a tmpfs over")
        home = os.path.join(self.scratch, "root")
        os.makedirs(home)
        program = os.path.join(point, "lib", "vornell", "vornell")
        script = (f'mount -t tmpfs -o mode=0755 tmpfs "{point}" && '
                  f'mkdir -p "{os.path.dirname(program)}" && '
                  f'cp "{os.path.join(self.program_dir, "vornell")}" "{program}" && '
                  f'exec "{program}"')
        env = dict(self.x.env, HOME=home)
        env.pop("XDG_CONFIG_HOME", None)
        proc = self.x.spawn(["unshare", "--mount", "--propagation", "private", "sh", "-c", script],
                            "root-under-usr.log", env=env)
        try:
            ini = os.path.join(home, ".config", "vornell", "vornell.ini")
            written = wait_for("the options written to root's ~/.config/vornell/vornell.ini",
                               lambda: proc.poll() is None and options_written(ini))
            self.assertEqual(written["Options"]["ShowDateAndTime"], "0")
            seen = f"/proc/{proc.pid}/root{os.path.dirname(program)}"
            self.assertEqual(os.listdir(seen), ["vornell"], "nothing beside the program")
            self.assertEqual(os.readlink(f"/proc/{proc.pid}/exe"), program)
            self.assertNoWriteMessage()
        finally:
            proc.kill()
            proc.wait(timeout=5)
            text = self.x.log("root-under-usr.log").strip()
            if text:
                sys.stderr.write(f"--- Vornell's output ---\n{text}\n")

    def test_read_only_file_beside_installed_program_wins(self):
        if not self.root:
            self.skipTest("needs root: a file of the user's in a directory they cannot write")
        # The user's own file, made read-only on purpose: it wins, with the design's message.
        beside = os.path.join(self.program_dir, "vornell.ini")
        with open(beside, "w") as f:
            f.write("[Options]\nShowDateAndTime=1\n")
        os.chown(beside, *self.user)
        os.chmod(beside, 0o444)
        self.start(os.path.join(self.prefix, "bin", "vornell"))
        wait_for("the write message", lambda: [
            w for w in self.x.named_windows()
            if w.name == WRITE_ERROR_TITLE and self.x.viewable(w.id)])
        with open(beside) as f:
            self.assertEqual(f.read(), "[Options]\nShowDateAndTime=1\n")
        self.assertFalse(os.path.lexists(os.path.join(self.home, ".config")))

    def test_file_left_by_root_beside_installed_program_is_passed_over(self):
        if not self.root:
            self.skipTest("needs root: another user's file beside the program")
        # What a run as root leaves in a shared install must not lock the user out: they get
        # a file of their own, and root's stays as it was.
        beside = os.path.join(self.program_dir, "vornell.ini")
        with open(beside, "w") as f:
            f.write("[Options]\nShowDateAndTime=1\n")
        self.start(os.path.join(self.prefix, "bin", "vornell"))
        written = wait_for("the options written to the user's file",
                           lambda: options_written(self.user_ini))
        self.assertEqual(written["Options"]["ShowDateAndTime"], "0")
        self.assertNoWriteMessage()
        with open(beside) as f:
            self.assertEqual(f.read(), "[Options]\nShowDateAndTime=1\n")

    def test_portable_copy_wins(self):
        # The installed program copied with its settings into a directory of the user's.
        portable = self.user_directory("portable", mode=0o755)
        shutil.copy2(os.path.join(self.program_dir, "vornell"), portable)
        ini = os.path.join(portable, "vornell.ini")
        with open(ini, "w") as f:
            f.write("[Options]\nShowDateAndTime=1\n")
        os.chown(ini, *self.user)
        app = self.start(os.path.join(portable, "vornell"))
        written = wait_for("the options written beside the copy", lambda: options_written(ini))
        self.assertEqual(written["Options"]["ShowDateAndTime"], "1")
        gauge = app.wait_only_gauge()
        app.wait_geometry(gauge.id, strip_geometry(True, False))
        self.assertNoWriteMessage()
        self.assertFalse(os.path.lexists(os.path.join(self.home, ".config")))

    def test_directory_name_not_utf8(self):
        # Run as an ordinary user under root too, so a path at the root could not be written.
        directory = self.user_directory(os.fsdecode(b"caf\xe9"), mode=0o755)
        shutil.copy2(os.path.join(self.program_dir, "vornell"), directory)
        at_root = os.path.lexists("/vornell.ini")
        ini = os.path.join(directory, "vornell.ini")
        app = self.start(os.path.join(directory, "vornell"))
        wait_for("the options written beside the program", lambda: options_written(ini))
        app.wait_only_gauge()
        self.assertNoWriteMessage()
        self.assertFalse(os.path.lexists(os.path.join(self.home, ".config")))
        if not at_root:
            self.assertFalse(os.path.lexists("/vornell.ini"), "a settings file at the root")


if __name__ == "__main__":
    unittest.main(verbosity=2, warnings="ignore")
