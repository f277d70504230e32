#!/usr/bin/python3
"""A change of the local time zone shows in the clock row at the next tick, and a tick looks at
no file but the two it reads in /proc.

The test runs in a mount namespace of its own: it starts itself again under `unshare -m` and
refuses to go on unless its namespace differs from the machine's. There a file of the test's
is bind-mounted over /etc/localtime, and the zone is changed by writing another zone's data
into that file; the machine's zone is never touched."""

import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from vornell_e2e import E2ETest, main, wait_for

# The mount namespace the test was started in, handed to the copy of itself under unshare.
OUTER = "VORNELL_TZ_OUTER_NAMESPACE"
ZONES = "/usr/share/zoneinfo"
CLOCK_ON = "[Options]\nShowDateAndTime=1\nHourlyChime=0\nEnableAlarm=0\n"
# No daylight saving time in either, and a quarter-hour offset that moves the minute too.
FIRST, SECOND = ("Etc/UTC", 0), ("Asia/Kathmandu", 5 * 3600 + 45 * 60)


def reenter_in_own_namespace():
    if OUTER in os.environ:
        return
    env = dict(os.environ, **{OUTER: os.readlink("/proc/self/ns/mnt")})
    os.execvpe("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable,
                           os.path.abspath(__file__), *sys.argv[1:]], env)


def clock_text(offset_seconds):
    """The clock row's time for the zone with this offset, as the program writes it."""
    t = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=offset_seconds)
    return f"{t.hour % 12 or 12}:{t.minute:02d} {'AM' if t.hour < 12 else 'PM'}"


class TimeZone(E2ETest):
    @classmethod
    def setUpClass(cls):
        if os.readlink("/proc/self/ns/mnt") == os.environ.get(OUTER, os.readlink("/proc/self/ns/mnt")):
            raise RuntimeError("not in a mount namespace of its own: refusing to touch the zone")
        # Read before the mount: /etc/localtime may be a link into the zone directory, and the
        # mount then covers the file it names.
        cls.zone_data = {}
        for name, _ in (FIRST, SECOND):
            with open(os.path.join(ZONES, name), "rb") as f:
                cls.zone_data[name] = f.read()
        cls.zone_dir = tempfile.mkdtemp(prefix="vornell-zone-")
        cls.zone = os.path.join(cls.zone_dir, "localtime")
        cls.put_zone(FIRST[0])
        # An hour old, so the C library sees the next write as a change of the file.
        old = time.time() - 3600
        os.utime(cls.zone, (old, old))
        subprocess.run(["mount", "--bind", cls.zone, "/etc/localtime"], check=True)
        with open("/etc/localtime", "rb") as seen, open(cls.zone, "rb") as ours:
            if seen.read() != ours.read():
                raise RuntimeError("the bind mount over /etc/localtime did not take")
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        subprocess.run(["umount", "/etc/localtime"], check=False)
        shutil.rmtree(cls.zone_dir, ignore_errors=True)

    @classmethod
    def put_zone(cls, name):
        """Writes the zone's data into the file in place, as one write and a close."""
        with open(cls.zone, "wb") as f:
            f.write(cls.zone_data[name])

    def wait_clock(self, strip, offset, timeout=10):
        def shown():
            names = {n.name for n in self.a11y.find_all(strip, "label")}
            return clock_text(offset) in names
        try:
            wait_for(f"the clock row at UTC{offset / 3600:+g}", shown, timeout=timeout)
        except AssertionError:
            names = sorted(n.name for n in self.a11y.find_all(strip, "label"))
            raise AssertionError(f"expected {clock_text(offset)!r} among {names}") from None

    def test_zone_change_shows_at_next_tick(self):
        # TZ would name a zone of its own and leave /etc/localtime out.
        with self.running(CLOCK_ON, env={"TZ": None}) as app:
            strip = self.a11y.wait_window(app.a11y, "Vornell")
            self.wait_clock(strip, FIRST[1])
            self.put_zone(SECOND[0])
            changed = time.monotonic()
            self.wait_clock(strip, SECOND[1])
            sys.stderr.write(f"zone change shown after {time.monotonic() - changed:.2f} s\n")
            # And back: the watch still follows the file.
            self.put_zone(FIRST[0])
            self.wait_clock(strip, FIRST[1])

    def test_tick_touches_no_file(self):
        with self.running(CLOCK_ON, env={"TZ": None}) as app:
            self.wait_clock(self.a11y.wait_window(app.a11y, "Vornell"), FIRST[1])
            log = os.path.join(self.x.tmp, "ticks.strace")
            calls = "pread64,read,open,openat,stat,lstat,newfstatat,statx,access,faccessat," \
                    "faccessat2,readlink,readlinkat"
            trace = subprocess.Popen(["strace", "-f", "-qq", "-e", "trace=" + calls, "-o", log,
                                      "-p", str(app.proc.pid)], stderr=subprocess.DEVNULL)
            try:
                # Three ticks: each reads /proc/meminfo once.
                def ticks():
                    try:
                        with open(log) as f:
                            return f.read().count("MemTotal:") >= 3
                    except OSError:
                        return False
                wait_for("three ticks under strace", ticks, timeout=20)
            finally:
                trace.terminate()
                trace.wait(10)
            with open(log) as f:
                lines = [l for l in f.read().splitlines() if l.strip()]
            # Reads of the connection to the X server or the event loop's own descriptors
            # are not file accesses; anything naming a path is.
            touched = [l for l in lines if re.search(r'\b(open|openat|stat|lstat|newfstatat|'
                                                    r'statx|access|faccessat2?|readlinkat?)\(',
                                                    l)]
            self.assertEqual(touched, [], "files looked at while ticking")
            proc_reads = [l for l in lines if "pread64(" in l]
            self.assertGreaterEqual(len(proc_reads), 6, "two /proc reads a tick")


if __name__ == "__main__":
    reenter_in_own_namespace()
    main()
