#!/usr/bin/python3
"""The Debian package cpack builds from this build tree: its name, control fields and files,
lintian's verdict, and the packaged program, unpacked into a scratch root with dpkg -x, started
as an ordinary user: no message box, and its settings in that user's
~/.config/vornell/vornell.ini, never beside the program."""

import glob
import gzip
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from test_install import (APP_ID, ICON_SIZES, WRITE_ERROR_TITLE, about_box_version, build_dir,
                          check_metainfo, desktop_entry, is_stripped, options_written, png_size)
from vornell_e2e import XSession, Vornell, strip_geometry, wait_for

# What the program needs that dpkg-shlibdeps cannot see: the font it asks for by name, and the
# beep's libcanberra, sound-server backend and sound theme, loaded with dlopen.
BY_NAME = {"fonts-liberation2", "libcanberra0", "libcanberra-pulse", "sound-theme-freedesktop"}
PROGRAM = "usr/lib/vornell/vornell"
FILES = {
    PROGRAM: 0o755,
    f"usr/share/applications/{APP_ID}.desktop": 0o644,
    f"usr/share/metainfo/{APP_ID}.metainfo.xml": 0o644,
    f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg": 0o644,
    **{f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png": 0o644 for n in ICON_SIZES},
    "usr/share/man/man1/vornell.1.gz": 0o644,
    "usr/share/doc/vornell/copyright": 0o644,
    "usr/share/doc/vornell/changelog.gz": 0o644,
}
LINKS = {"usr/bin/vornell": "../lib/vornell/vornell"}


def output(*argv):
    return subprocess.run(argv, capture_output=True, text=True, check=True, timeout=120).stdout


def package_names(field):
    """The package names in a Depends-style field, alternatives included, versions left off."""
    return {re.match(r"\s*([a-z0-9][a-z0-9+.-]*)", alternative).group(1)
            for item in field.split(",") for alternative in item.split("|")}


def owner_of_library(soname):
    """The installed package that holds the library the dynamic linker finds for soname."""
    found = re.search(r"^\s*" + re.escape(soname) + r" \(([^)]*)\) => (\S+)$",
                      output("ldconfig", "-p"), re.MULTILINE)
    if not found:
        raise AssertionError(f"the dynamic linker does not know {soname}")
    # dpkg may know it under /lib or /usr/lib (merged /usr), by its name or the file's.
    paths = []
    for path in (found.group(2), os.path.realpath(found.group(2))):
        paths += [path, path[4:] if path.startswith("/usr/") else "/usr" + path]
    for path in paths:
        result = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True,
                                timeout=60)
        if result.returncode == 0:
            return result.stdout.split(":")[0]
    raise AssertionError(f"no installed package holds {soname} ({found.group(2)})")


class Package(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vornell-deb-", dir="/tmp")
        try:
            # The scratch root must be reachable for the user the program runs as.
            os.chmod(cls.tmp, 0o755)
            out = os.path.join(cls.tmp, "out")
            result = subprocess.run(
                [os.environ.get("VORNELL_CPACK", "cpack"), "-G", "DEB", "--config", os.path.join(build_dir(), "CPackConfig.cmake"),
                 "-B", out], capture_output=True, text=True, timeout=300)
            if result.returncode != 0:
                raise AssertionError("cpack failed:\n" + result.stdout + result.stderr)
            debs = glob.glob(os.path.join(out, "*.deb"))
            if len(debs) != 1:
                raise AssertionError(f"cpack made {debs}, not one package")
            cls.deb = debs[0]
            cls.root = os.path.join(cls.tmp, "root")
            subprocess.run(["dpkg", "-x", cls.deb, cls.root], check=True, timeout=60)
            cls.fields = {}
            for line in output("dpkg-deb", "-f", cls.deb).splitlines():
                if line[:1] not in (" ", ""):
                    key, value = line.split(":", 1)
                    cls.fields[key] = value.strip()
            cls.fields["Description"] = output("dpkg-deb", "-f", cls.deb, "Description")
        except BaseException:
            shutil.rmtree(cls.tmp, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.root, relative)

    def test_name_and_control_fields(self):
        version = about_box_version()
        arch = output("dpkg", "--print-architecture").strip()
        self.assertEqual(os.path.basename(self.deb), f"vornell_{version}_{arch}.deb")
        f = self.fields
        self.assertEqual(f["Package"], "vornell")
        self.assertEqual(f["Version"], version, "the version the about box shows")
        self.assertEqual(f["Architecture"], arch)
        self.assertEqual(f["Section"], "x11")
        self.assertEqual(f["Priority"], "optional")
        self.assertRegex(f["Maintainer"], r"^[^<>]+ <[^@<>]+@[^@<>]+>$")
        self.assertRegex(f["Installed-Size"], r"^\d+$")
        summary, *extended = f["Description"].rstrip("\n").split("\n")
        self.assertTrue(summary and len(summary) <= 80, summary)
        self.assertGreaterEqual(len(extended), 2, "an extended description")
        self.assertEqual(f["Recommends"], "qt6-wayland")

        depends = package_names(f["Depends"])
        self.assertLessEqual(BY_NAME, depends, "the packages loaded or asked for by name")
        # dpkg-shlibdeps at work: every library the program links is a dependency.
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]",
                            output("readelf", "-d", self.path(PROGRAM)))
        self.assertIn("libQt6Widgets.so.6", needed)
        for soname in needed:
            with self.subTest(soname):
                self.assertIn(owner_of_library(soname), depends)

    def test_files(self):
        listing = output("dpkg-deb", "--contents", self.deb).splitlines()
        entries = {}
        for line in listing:
            mode, owner, _size, _date, _time, name, *link = line.split()
            entries[os.path.normpath(name)] = (mode, owner, link[1] if link else None)
        self.assertEqual({owner for _, owner, _ in entries.values()}, {"root/root"})
        self.assertTrue(all(name.startswith("usr") for name in entries if name != "."),
                        "everything under /usr")
        things = {name: entry for name, entry in entries.items() if not entry[0].startswith("d")}
        self.assertEqual(set(things), set(FILES) | set(LINKS))
        for name, mode in FILES.items():
            with self.subTest(name):
                self.assertEqual(os.stat(self.path(name)).st_mode & 0o7777, mode)
        for name, target in LINKS.items():
            self.assertEqual(things[name][2], target, "a relative link")
            self.assertEqual(os.path.realpath(self.path(name)), self.path(PROGRAM))

        self.assertTrue(is_stripped(self.path(PROGRAM)))
        entry = desktop_entry(self.path(f"usr/share/applications/{APP_ID}.desktop"))
        self.assertEqual(entry["Exec"], "/usr/bin/vornell")
        self.assertEqual(entry["TryExec"], "/usr/bin/vornell")
        self.assertEqual(entry["Icon"], APP_ID)
        for n in ICON_SIZES:
            self.assertEqual(png_size(self.path(f"usr/share/icons/hicolor/{n}x{n}/apps/"
                                                f"{APP_ID}.png")), (n, n))
        check_metainfo(self, self.path(f"usr/share/metainfo/{APP_ID}.metainfo.xml"))
        with gzip.open(self.path("usr/share/doc/vornell/changelog.gz"), "rt") as changelog:
            self.assertTrue(changelog.readline().startswith(f"vornell ({about_box_version()})"))
        with gzip.open(self.path("usr/share/man/man1/vornell.1.gz"), "rt") as page:
            self.assertIn(f'"Vornell {about_box_version()}"', page.readline())
        with open(self.path("usr/share/doc/vornell/copyright")) as f:
            self.assertIn("License: Expat\n Permission is hereby granted", f.read())

    def test_lintian(self):
        result = subprocess.run(["lintian", "--pedantic", "--info", self.deb],
                                capture_output=True, text=True, timeout=300)
        # 1: tags at its fail-on level (errors), listed below; 2: lintian itself failed.
        self.assertIn(result.returncode, (0, 1), result.stderr)
        sys.stderr.write(f"--- lintian ---\n{result.stdout}")
        faults = [line for line in result.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual(faults, [], result.stdout)

    def test_packaged_program_runs_as_user(self):
        root = os.geteuid() == 0
        if root:
            try:
                entry = pwd.getpwnam("nobody")
                user = (entry.pw_uid, entry.pw_gid)
            except KeyError:
                user = (65534, 65534)
        else:
            # Unpacked by this user: take away the write a system install does not give.
            user = (os.getuid(), os.getgid())
            program_dir = self.path("usr/lib/vornell")
            os.chmod(program_dir, 0o555)
            self.addCleanup(os.chmod, program_dir, 0o755)
        home = os.path.join(self.tmp, "home")
        run_dir = os.path.join(home, "run")
        os.makedirs(run_dir, mode=0o700)
        for d in (home, run_dir):
            os.chmod(d, 0o700)
            os.chown(d, *user)
        program = self.path("usr/bin/vornell")
        self.assertEqual(output(program, "--version"), f"Vornell {about_box_version()}\n")

        ini = os.path.join(home, ".config", "vornell", "vornell.ini")
        with XSession(wm=False, a11y=False) as x:
            app = Vornell(x, program=program, user=user if root else None,
                          env={"HOME": home, "XDG_CONFIG_HOME": None, "XDG_RUNTIME_DIR": run_dir})
            try:
                written = wait_for("the options in ~/.config/vornell/vornell.ini",
                                   lambda: options_written(ini))
                self.assertEqual(written["Options"]["ShowDateAndTime"], "0")
                gauge = app.wait_only_gauge()
                app.wait_geometry(gauge.id, strip_geometry(False, False))
                boxes = [w for w in x.named_windows()
                         if w.name == WRITE_ERROR_TITLE and x.viewable(w.id)]
                self.assertEqual(boxes, [], "a message box")
                self.assertEqual(os.stat(ini).st_uid, user[0])
                self.assertEqual(os.listdir(self.path("usr/lib/vornell")), ["vornell"],
                                 "nothing beside the program")
                self.assertFalse(os.path.lexists(self.path("usr/bin/vornell.ini")))
                self.assertTrue(app.running())
            finally:
                app.kill()
                text = app.log().strip()
                if text:
                    sys.stderr.write(f"--- Vornell's output ---\n{text}\n")


if __name__ == "__main__":
    unittest.main(verbosity=2, warnings="ignore")
