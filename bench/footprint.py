#!/usr/bin/env python3
"""Whole-program footprint: Vornell beside a bare Qt Widgets reference window and xload.

Starts a private Xvfb with openbox, measures each program's time from start to its window
being mapped, then runs them side by side for a fixed time and reads their on-CPU time and
wake-ups (/proc/PID/task/*/schedstat: nanoseconds on the CPU, and the number of times the
thread was put on it), RSS and PSS (/proc/PID/smaps_rollup). Vornell runs twice: with its
default options (no settings file) and with every option on and four alarms enabled. Prints
the figures, the ratios and the limits beside their goals; with --check, exits 1 when one
misses its goal.

The programs run from copies in a temporary directory (Vornell keeps its settings file beside
its binary), with both D-Bus addresses pointing at a path where no bus listens.

With --layer, Vornell also runs at the same time on a private sway (headless, as root: see
tests/e2e/wayland_e2e.py), where the strip is a layer surface: once with the other windows
through XWayland (vornell_layer) and once on Wayland (vornell_layer_wl), measured beside the
X11 path in the same run.
"""
import argparse
import json
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
VORNELL_TITLE = "Vornell"
REFERENCE_TITLE = "Vornell bench reference"
XLOAD_TITLE = "xload"

# (figure, numerator, denominator, limit, is a goal rather than an aim)
RATIOS = [
    ("cpu_per_s", "vornell", "reference", 1.0, True),
    ("cpu_per_s", "vornell", "xload", 1.0, True),
    ("cpu_per_s", "vornell_all", "xload", 1.0, True),
    ("pss_kib", "vornell", "reference", 1.15, True),
    ("start_to_mapped_ms", "vornell", "reference", 1.2, True),
]

# The layer surface's cost beside the X11 path's, in the same run (--layer).
LAYER_RATIOS = [
    ("cpu_per_s", "vornell_layer", "vornell", 1.2, True),
    ("cpu_per_s", "vornell_layer_wl", "vornell", 1.2, True),
]

# (figure, program, limit): figures judged on their own. One tick a second is one wake-up.
LIMITS = [
    ("wakeups_per_s", "vornell", 1.2),
    ("wakeups_per_s", "vornell_all", 1.5),
    ("wakeups_per_s", "vornell_layer", 1.2),
    ("wakeups_per_s", "vornell_layer_wl", 1.2),
]

# Every option on, the strip at the top edge, and four alarms that do not fire in a run.
ALL_OPTIONS = ("[Options]\nAlwaysOnTop=1\nShowDateAndTime=1\nEnableAlarm=1\nHourlyChime=1\n"
               "[View]\nShowOnTop=1\n[Alarms]\n" + "".join(
                   f"Alarm{n}Time=0{n}:{n}{n} AM\nAlarm{n}Message=alarm {n}\nAlarm{n}Enabled=1\n"
                   for n in range(1, 5)))


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--vornell", default=os.path.join(ROOT, "build/bench/src/vornell"),
                   help="the program to measure (a Release build; default: the bench preset's)")
    p.add_argument("--reference", default=os.path.join(ROOT, "build/bench/bench/vornell_reference"),
                   help="the reference window built in bench/")
    p.add_argument("--seconds", type=float, default=30.0,
                   help="how long the three run side by side (default 30)")
    p.add_argument("--settle", type=float, default=3.0,
                   help="seconds after the last window is mapped before measuring (default 3)")
    p.add_argument("--rounds", type=int, default=5,
                   help="start-to-mapped launches of each program; the median counts (default 5)")
    p.add_argument("--quick", action="store_true",
                   help="a few seconds in all: 2 s run, 0.5 s settle, 1 round, no warm-up launch")
    p.add_argument("--check", action="store_true", help="exit 1 when a ratio misses its goal")
    p.add_argument("--json", metavar="PATH", help="also write the figures and ratios as JSON")
    p.add_argument("--keep", action="store_true", help="keep the temporary directory")
    p.add_argument("--layer", action="store_true",
                   help="also run Vornell as a layer surface on a private sway (needs root, sway, "
                        "Xwayland)")
    a = p.parse_args()
    if a.quick:
        a.seconds, a.settle, a.rounds = 2.0, 0.5, 1
    return a


def machine():
    model = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    qt = "unknown"
    try:
        qt = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libqt6core6"],
                            capture_output=True, text=True, timeout=10).stdout.strip() or qt
    except (OSError, subprocess.SubprocessError):
        pass
    return {"cpu": model, "cores": os.cpu_count(), "kernel": platform.release(), "qt": qt}


def per_thread(pid, name, parse):
    """parse() of /proc/PID/task/*/name for every live thread of pid, as a list; None when
    the process is gone. A thread that ends between the listing and the read is left out."""
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return None
    found = []
    for tid in tasks:
        try:
            with open(f"/proc/{pid}/task/{tid}/{name}") as f:
                found.append(parse(f.read()))
        except (OSError, ValueError, IndexError):
            pass
    return found


def schedstat(pid):
    """On-CPU nanoseconds and time slices (wake-ups) of every live thread of pid, summed."""
    def times(text):
        fields = text.split()
        return int(fields[0]), int(fields[2])
    threads = per_thread(pid, "schedstat", times)
    if threads is None:
        return None
    return sum(t[0] for t in threads), sum(t[1] for t in threads)


def voluntary_switches(pid):
    """How often the threads of pid gave up the CPU to wait: the wake-ups they asked for, less
    the times another task took the CPU from them."""
    def count(text):
        m = re.search(r"^voluntary_ctxt_switches:\s+(\d+)", text, re.M)
        return int(m.group(1)) if m else 0
    threads = per_thread(pid, "status", count)
    return None if threads is None else sum(threads)


def memory_kib(pid):
    figures = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                m = re.match(r"(Rss|Pss):\s+(\d+) kB", line)
                if m:
                    figures[m.group(1).lower() + "_kib"] = int(m.group(2))
    except OSError:
        pass
    return figures


class Session:
    """A private X server with openbox, and the programs started on it."""

    def __init__(self, tmp):
        self.tmp = tmp
        self.procs = []
        nobus = "unix:path=" + os.path.join(tmp, "no-bus-here")
        runtime = os.path.join(tmp, "runtime")
        home = os.path.join(tmp, "home")
        os.makedirs(runtime, mode=0o700)
        os.makedirs(home)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "LANG": os.environ.get("LANG", "C.UTF-8"),
            "DBUS_SESSION_BUS_ADDRESS": nobus,
            "DBUS_SYSTEM_BUS_ADDRESS": nobus,
            "QT_QPA_PLATFORM": "xcb",
        }
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), cwd=tmp, env=self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            display = f.readline().strip()
        if not display:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + display
        try:
            self.wm = self.start(["openbox", "--sm-disable"], "openbox")
            self.wait_for(lambda: "window id" in self.x(["xprop", "-root",
                                                           "_NET_SUPPORTING_WM_CHECK"]),
                          10, "openbox")
            self.wait_until_managing()
        except BaseException:
            self.close()
            raise

    def wait_until_managing(self):
        """openbox names itself on the root before its start-up is done, and a window mapped in
        between is never managed, so stays unmapped: a timed launch then waited in vain. Small
        probe windows are mapped until openbox manages one."""
        end = time.monotonic() + 30
        while time.monotonic() < end:
            probe = self.start(["xlogo", "-geometry", "16x16+0+0"], "probe")
            try:
                self.wait_for(lambda: self.mapped("xlogo", probe.pid), 2, "a probe window")
                return
            except RuntimeError:
                pass
            finally:
                self.stop(probe)
        raise RuntimeError("openbox managed no window in 30 s")

    def x(self, cmd):
        r = subprocess.run(cmd, env=self.env, capture_output=True, text=True, timeout=10)
        return r.stdout

    @staticmethod
    def wait_for(test, timeout, what):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if test():
                return
            time.sleep(0.005)
        raise RuntimeError(f"timed out waiting for {what}")

    def start(self, cmd, name):
        cwd = os.path.join(self.tmp, name)
        os.makedirs(cwd, exist_ok=True)
        p = subprocess.Popen(cmd, cwd=cwd, env=self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        self.procs.append(p)
        return p

    def mapped(self, title, pid):
        """True once a window named title is viewable, and is pid's where it says whose it is
        (two copies of Vornell run at once)."""
        for line in self.x(["xwininfo", "-root", "-tree"]).splitlines():
            m = re.match(r'\s*(0x[0-9a-f]+) "(.*)":', line)
            if m and m.group(2) == title:
                owner = re.search(r"= (\d+)", self.x(["xprop", "-id", m.group(1), "_NET_WM_PID"]))
                if owner and int(owner.group(1)) != pid:
                    continue
                if "Map State: IsViewable" in self.x(["xwininfo", "-id", m.group(1)]):
                    return True
        return False

    def launch(self, cmd, name, title):
        """Starts a program and returns it with its milliseconds from start to mapped."""
        start = time.monotonic()
        p = self.start(cmd, name)
        try:
            self.wait_for(lambda: p.poll() is None and self.mapped(title, p.pid) or
                          p.poll() is not None, 30, title)
        except RuntimeError:
            # What was there instead, for whoever reads the failure.
            tree = self.x(["xwininfo", "-root", "-tree"])
            named = [l.strip() for l in tree.splitlines() if '"' in l]
            raise RuntimeError(f"{name} (pid {p.pid}) mapped no window named {title!r} in 30 s; "
                               f"named windows: {named}") from None
        if p.poll() is not None:
            raise RuntimeError(f"{name} ended with status {p.returncode}")
        return p, (time.monotonic() - start) * 1000.0

    def stop(self, p):
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def close(self):
        for p in reversed(self.procs):
            self.stop(p)
        self.stop(self.xvfb)


def copy_program(path, tmp, name, settings=None):
    """A copy in its own directory, so the settings file lands there, not in the build tree."""
    directory = os.path.join(tmp, name)
    os.makedirs(directory, exist_ok=True)
    target = os.path.join(directory, os.path.basename(path))
    shutil.copy2(path, target)
    if settings is not None:
        with open(os.path.join(directory, "vornell.ini"), "w") as f:
            f.write(settings)
    return target


def start_sway(vornell):
    """A private sway headless with XWayland and a bar, from the end-to-end tests' helpers;
    .program(ini, **env) starts a copy of vornell there."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
    os.environ["VORNELL_BINARY"] = os.path.abspath(vornell)
    import wayland_e2e
    session = wayland_e2e.SwaySession(pointer=False)
    session.__enter__()
    session.program = lambda ini, **env: wayland_e2e.WaylandVornell(session, ini, **env)
    return session


def ratio(a, b):
    if a is None or b is None:
        return None
    if b == 0:
        return float("inf") if a > 0 else 1.0
    return a / b


def main():
    args = parse_args()
    for path in (args.vornell, args.reference):
        if not os.access(path, os.X_OK):
            sys.exit(f"footprint: no program at {path} (build it first)")
    tmp = tempfile.mkdtemp(prefix="vornell-footprint-")
    vornell = copy_program(args.vornell, tmp, "vornell-bin")
    vornell_all = copy_program(args.vornell, tmp, "vornell-all-bin", ALL_OPTIONS)
    reference = copy_program(args.reference, tmp, "reference-bin")
    commands = {
        "vornell": ([vornell], VORNELL_TITLE),
        "vornell_all": ([vornell_all], VORNELL_TITLE),
        "reference": ([reference], REFERENCE_TITLE),
        "xload": (["xload", "-update", "1"], XLOAD_TITLE),
    }
    if shutil.which("xload") is None:
        print("footprint: xload not found (Debian package x11-apps); measured without it")
        del commands["xload"]

    figures = {name: {} for name in commands}
    layer_names = ["vornell_layer", "vornell_layer_wl"] if args.layer else []
    for name in layer_names:
        figures[name] = {}
    sway = None
    session = Session(tmp)
    try:
        if args.layer:
            sway = start_sway(args.vornell)
        # Start-to-mapped: launches alternate, so neither program always comes first; an
        # untimed launch of each first fills the caches both depend on.
        starts = {"vornell": [], "reference": []}
        order = ["reference", "vornell"]
        if not args.quick:
            for name in order:
                p, _ = session.launch(commands[name][0], name + "-warm", commands[name][1])
                session.stop(p)
        for r in range(args.rounds):
            for name in (order if r % 2 == 0 else order[::-1]):
                p, ms = session.launch(commands[name][0], f"{name}-start{r}", commands[name][1])
                starts[name].append(ms)
                session.stop(p)
        for name, values in starts.items():
            figures[name]["start_to_mapped_ms"] = statistics.median(values)

        # Side by side for the fixed time.
        running = {}
        for name, (cmd, title) in commands.items():
            p, ms = session.launch(cmd, name, title)
            running[name] = p
            if name not in starts:
                figures[name]["start_to_mapped_ms"] = ms
        for name in layer_names:
            # The toolkit through sway's XWayland, or on Wayland itself.
            app = sway.program(None, DISPLAY=":0" if name == "vornell_layer" else None)
            app.wait_started()
            running[name] = app.proc
        time.sleep(args.settle)
        before = {name: schedstat(p.pid) for name, p in running.items()}
        asked_before = {name: voluntary_switches(p.pid) for name, p in running.items()}
        t0 = time.monotonic()
        time.sleep(args.seconds)
        after = {name: schedstat(p.pid) for name, p in running.items()}
        asked_after = {name: voluntary_switches(p.pid) for name, p in running.items()}
        elapsed = time.monotonic() - t0
        for name, p in running.items():
            if p.poll() is not None:
                raise RuntimeError(f"{name} ended during the run (status {p.returncode})")
            if before[name] is None or after[name] is None:
                raise RuntimeError(f"could not read the CPU time of {name}")
            figures[name]["cpu_ms_total"] = after[name][0] / 1e6
            figures[name]["cpu_per_s"] = (after[name][0] - before[name][0]) / 1e6 / elapsed
            figures[name]["wakeups_per_s"] = (after[name][1] - before[name][1]) / elapsed
            if asked_before[name] is not None and asked_after[name] is not None:
                figures[name]["voluntary_wakeups_per_s"] = (
                    asked_after[name] - asked_before[name]) / elapsed
            figures[name].update(memory_kib(p.pid))
    finally:
        session.close()
        if sway is not None:
            sway.close()
        if args.keep:
            print(f"footprint: kept {tmp}")
        else:
            shutil.rmtree(tmp, ignore_errors=True)

    info = machine()
    print(f"Machine: {info['cpu']}, {info['cores']} cores, kernel {info['kernel']}, Qt {info['qt']}")
    print(f"Run: {args.seconds:g} s side by side after {args.settle:g} s settling; "
          f"start-to-mapped median of {args.rounds} launch(es)\n")
    names = list(commands) + layer_names
    width = max(14, max(len(n) + 2 for n in names))
    print(f"{'figure':28}" + "".join(f"{n:>{width}}" for n in names))
    rows = [("CPU ms per second", "cpu_per_s", "{:.3f}"),
            ("wake-ups per second", "wakeups_per_s", "{:.2f}"),
            ("  of which asked for", "voluntary_wakeups_per_s", "{:.2f}"),
            ("CPU ms in all (from start)", "cpu_ms_total", "{:.1f}"),
            ("RSS KiB", "rss_kib", "{:.0f}"),
            ("PSS KiB", "pss_kib", "{:.0f}"),
            ("start to mapped ms", "start_to_mapped_ms", "{:.1f}")]
    for label, key, fmt in rows:
        cells = [fmt.format(figures[n][key]) if key in figures[n] else "-" for n in names]
        print(f"{label:28}" + "".join(f"{c:>{width}}" for c in cells))

    print(f"\n{'ratio':40}{'value':>8}  {'limit':>8}  verdict")
    results = []
    missed = False
    for key, num, den, limit, is_goal in RATIOS + LAYER_RATIOS:
        if num not in figures or den not in figures:
            continue
        value = ratio(figures[num].get(key), figures[den].get(key))
        ok = value is not None and value <= limit
        kind = "goal" if is_goal else "aim"
        verdict = ("meets " if ok else "misses ") + kind
        missed |= is_goal and not ok
        label = f"{key} {num}/{den}"
        shown = "n/a" if value is None else f"{value:.3f}"
        print(f"{label:40}{shown:>8}  {'<= ' + format(limit, 'g'):>8}  {verdict}")
        results.append({"figure": key, "numerator": num, "denominator": den, "value": value,
                        "limit": limit, "goal": is_goal, "met": ok})

    print(f"\n{'figure':40}{'value':>8}  {'limit':>8}  verdict")
    limits = []
    for key, name, limit in LIMITS:
        if name not in figures:
            continue
        value = figures[name].get(key)
        ok = value is not None and value <= limit
        missed |= not ok
        shown = "n/a" if value is None else f"{value:.3f}"
        print(f"{key + ' ' + name:40}{shown:>8}  {'<= ' + format(limit, 'g'):>8}  "
              f"{'meets' if ok else 'misses'} goal")
        limits.append({"figure": key, "program": name, "value": value, "limit": limit,
                       "goal": True, "met": ok})

    if args.json:
        with open(args.json, "w") as f:
            json.dump({"machine": info, "seconds": args.seconds, "figures": figures,
                       "ratios": results, "limits": limits}, f, indent=2)
    if args.check and missed:
        print("footprint: a ratio misses its goal")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
