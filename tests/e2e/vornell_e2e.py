"""A private X session for Vornell's end-to-end tests.

Everything runs on its own: an Xvfb on a free display, optionally a window manager (openbox,
xfwm4, icewm or fluxbox, each reading no user configuration), a private D-Bus daemon that serves as both session and system bus (so no call can reach the machine's real
buses), the AT-SPI bus on it, and the program copied into a temporary directory beside its
own vornell.ini. Every process started here is killed on exit, on failure, and when the test
process itself dies (PR_SET_PDEATHSIG), so no Xvfb is ever left behind.
"""

import configparser
import contextlib
import ctypes
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

TWIPS_PER_PIXEL = 15
SCREEN = (1024, 768)
SCREEN_TWIPS = (SCREEN[0] * TWIPS_PER_PIXEL, SCREEN[1] * TWIPS_PER_PIXEL)
TIMEOUT = 10.0

# How each window manager is started (with the session's private HOME, so no user
# configuration), and the name it gives its supporting window once it manages the screen.
WINDOW_MANAGERS = {
    "openbox": (["openbox", "--sm-disable"], "Openbox"),
    "xfwm4": (["xfwm4", "--compositor=off", "--sm-client-disable"], "Xfwm4"),
    "icewm": (["icewm"], "IceWM"),
    "fluxbox": (["fluxbox"], "Fluxbox"),
    # GNOME's window manager and compositor, on the X server it is given.
    "mutter": (["mutter", "--x11", "--replace", "--sm-disable"], "Mutter"),
    # MATE's, with its compositor on as MATE has it by default; it names itself so.
    "marco": (["marco", "--replace", "--composite", "--sm-disable"], "Metacity"),
}
# These reserve a bar at a screen edge: the work area is ready once it leaves the bar out.
WITH_BAR = {"icewm", "fluxbox"}

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
    os.setsid()


def px(twips):
    return round(twips / TWIPS_PER_PIXEL)


def wait_for(what, probe, timeout=TIMEOUT, interval=0.05):
    """Polls probe() until it returns something truthy; fails with `what` on timeout."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except Exception as error:  # a window may vanish between two X calls
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error!r})" if last_error else ""
            raise AssertionError(f"timed out waiting for {what}{detail}")
        time.sleep(interval)


class Window:
    def __init__(self, wid, name):
        self.id = wid
        self.name = name

    def __repr__(self):
        return f"Window({self.id}, {self.name!r})"


class Geometry:
    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = x, y, width, height

    def __repr__(self):
        return f"{self.width}x{self.height}+{self.x}+{self.y}"


class XSession:
    """Xvfb (+ a window manager) + private D-Bus + AT-SPI. Use as a context manager.

    wm: a name from WINDOW_MANAGERS, or None for no window manager (True and False stand for
    openbox and None). screen: the Xvfb screen's size in pixels. monitors: a RandR monitor
    layout (see set_monitors) made before the window manager starts. dpi: an Xft.dpi resource
    loaded before anything starts. system_bus: the address every process started here takes as
    its system bus; by default the private session bus serves as both."""

    def __init__(self, wm="openbox", a11y=True, screen=SCREEN, monitors=None, dpi=None,
                 system_bus=None):
        if wm is True:
            wm = "openbox"
        self.wm = wm or None
        if self.wm is not None and self.wm not in WINDOW_MANAGERS:
            raise ValueError(f"unknown window manager {wm!r}")
        self.a11y = a11y
        self.screen = tuple(screen)
        self.initial_monitors = monitors
        self.dpi = dpi
        self.system_bus = system_bus
        self._procs = []
        self.tmp = tempfile.mkdtemp(prefix="vornell-e2e-")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "DBUS_"))}
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env["HOME"] = os.path.join(self.tmp, "home")
        self.env["XDG_RUNTIME_DIR"] = os.path.join(self.tmp, "run")
        self.env["XDG_CONFIG_HOME"] = os.path.join(self.tmp, "home", ".config")
        if system_bus:
            self.env["DBUS_SYSTEM_BUS_ADDRESS"] = system_bus
        for d in (self.env["HOME"], self.env["XDG_RUNTIME_DIR"]):
            os.makedirs(d, mode=0o700, exist_ok=True)

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def spawn(self, argv, log, **kw):
        out = open(os.path.join(self.tmp, log), "wb")
        proc = subprocess.Popen(argv, env=kw.pop("env", self.env), stdout=out,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                preexec_fn=_die_with_parent, **kw)
        out.close()
        self._procs.append(proc)
        return proc

    def _start(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               env=self.env, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        self._procs.append(bus)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("dbus-daemon gave no address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus or address

        read_fd, write_fd = os.pipe()
        xvfb_log = open(os.path.join(self.tmp, "xvfb.log"), "wb")
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             f"{self.screen[0]}x{self.screen[1]}x24",
             "-nolisten", "tcp", "-noreset"],
            env=self.env, pass_fds=(write_fd,), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=xvfb_log, preexec_fn=_die_with_parent)
        xvfb_log.close()
        self._procs.append(xvfb)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start: " + self.log("xvfb.log"))
                number += chunk
        self.env["DISPLAY"] = ":" + number.decode().strip()

        if self.dpi is not None:
            self.set_dpi(self.dpi)
        if self.initial_monitors:
            self.set_monitors(*self.initial_monitors)
        if self.wm:
            self.start_wm()
        if self.a11y:
            self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], "atspi.log")
            wait_for("the AT-SPI bus", lambda: self._bus_has_name("org.a11y.Bus"))

    def monitor_bus(self):
        """Records every message on the private bus from now on; see bus_log()."""
        self.spawn(["dbus-monitor", "--address", self.env["DBUS_SESSION_BUS_ADDRESS"]],
                   "bus.log")
        wait_for("dbus-monitor", lambda: "NameAcquired" in self.log("bus.log") or
                 "member=" in self.log("bus.log"))

    def bus_log(self):
        return self.log("bus.log")

    def close(self):
        for proc in reversed(self._procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                try:
                    proc.kill()
                except ProcessLookupError:
                    pass
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
            if proc.stdout:
                proc.stdout.close()
        self._procs.clear()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def log(self, name):
        try:
            with open(os.path.join(self.tmp, name), "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    # --- X queries --------------------------------------------------------------------------

    def run(self, *argv, check=True, input=None):
        return subprocess.run(argv, env=self.env, check=check, capture_output=True, text=True,
                              timeout=TIMEOUT, input=input).stdout

    def start_wm(self):
        argv, name = WINDOW_MANAGERS[self.wm]
        if self.wm == "fluxbox":
            # Its default style sets a wallpaper this machine lacks and pops up a message box
            # about it, which takes the focus: keep the background as it is.
            folder = os.path.join(self.env["HOME"], ".fluxbox")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "overlay"), "w") as f:
                f.write("background: none\n")
        self.spawn(argv, f"{self.wm}.log")
        wait_for(f"{self.wm} to manage the screen", lambda: self.wm_name() == name,
                 timeout=2 * TIMEOUT)
        if self.wm in WITH_BAR:
            # Its bar reserves its edge a moment after it starts: the program must find the
            # work area already set.
            wait_for(f"{self.wm}'s bar in the work area", lambda: (
                self.work_area_property() or self.screen_rect()) != self.screen_rect(),
                timeout=2 * TIMEOUT)
        if helper_available("xspy"):
            self.wm_settled()

    def wm_name(self):
        """The name on the window manager's supporting window, once it points to itself."""
        out = self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
        m = re.search(r"window id # (0x[0-9a-f]+)", out)
        if not m:
            return None
        check = self.run("xprop", "-id", m.group(1), "_NET_SUPPORTING_WM_CHECK", "_NET_WM_NAME",
                         check=False)
        if f"window id # {m.group(1)}" not in check:
            return None
        name = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', check)
        return name.group(1).split()[0] if name else None

    def set_dpi(self, dpi):
        """Loads Xft.dpi into the server's resources (None takes it away), as a desktop's
        settings daemon does; programs read it when they start."""
        if dpi is None:
            self.run("xrdb", "-remove", input="")
        else:
            self.run("xrdb", "-nocpp", "-merge", input=f"Xft.dpi: {dpi}\n")

    def wm_round_trip(self):
        """Returns once the window manager has handled everything sent to it before."""
        if self.wm == "fluxbox":
            # fluxbox lists frame requests as supported but never answers one; it does follow
            # a request for another number of workspaces.
            count = self.cardinals("-root", "_NET_NUMBER_OF_DESKTOPS")[0]
            for n in (count + 1, count):
                self.run("wmctrl", "-n", str(n))
                wait_for(f"{n} workspaces",
                         lambda: self.cardinals("-root", "_NET_NUMBER_OF_DESKTOPS") == [n])
        else:
            self.run(helper("xspy"), "--ask-frame")

    def wm_settled(self):
        """Returns once the window manager has answered a request. Its name is up before it
        has finished starting, and openbox, sent a request while it still starts, can leave
        it waiting until another event comes: the root's properties are touched until the
        answer comes. After that it handles what comes as it comes."""
        if self.wm == "fluxbox":
            self.wm_round_trip()
            return
        # One ask waits 5 s for the answer; mutter on a busy machine takes longer to start.
        deadline = time.monotonic() + 2 * TIMEOUT
        n = 0
        while True:
            ask = subprocess.Popen([helper("xspy"), "--ask-frame"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                while ask.poll() is None:
                    n += 1
                    self.run("xprop", "-root", "-f", "_VORNELL_E2E_NUDGE", "32c", "-set",
                             "_VORNELL_E2E_NUDGE", str(n))
                    time.sleep(0.05)
            finally:
                if ask.poll() is None:
                    ask.kill()
                ask.wait()
            if ask.returncode == 0:
                return
            if time.monotonic() > deadline:
                raise RuntimeError(f"{self.wm} did not answer a request for a frame")

    def set_monitors(self, *layout):
        """Replaces the RandR monitors by a layout of "name:WxH+X+Y" ("*" after the primary)."""
        self.run(helper("monitors"), *layout)
        wanted = sorted(re.match(r"([^:]+):", m).group(1) for m in layout)
        wait_for("the monitors", lambda: sorted(n for n, _, _ in self.monitors()) == wanted)

    def set_screen_size(self, width, height):
        """Changes the screen's resolution as a display settings tool does: the output to a
        mode of that size, the screen to fit. Xvfb keeps its first size as the largest."""
        out = self.run("xrandr")
        output = re.search(r"^(\S+) connected", out, re.M).group(1)
        name = f"{width}x{height}"
        if not re.search(rf"^\s+{name}\s", out, re.M):
            # Any timings do: Xvfb only needs the mode's size.
            htotal, vtotal = width + 160, height + 30
            self.run("xrandr", "--newmode", name, f"{htotal * vtotal * 60 / 1e6:.2f}",
                     str(width), str(width + 48), str(width + 80), str(htotal),
                     str(height), str(height + 3), str(height + 6), str(vtotal))
            self.run("xrandr", "--addmode", output, name)
        self.run("xrandr", "--output", output, "--mode", name, "--fb", name)
        wait_for(f"a {name} screen", lambda: self.screen_rect()[2:] == (width, height))

    def screen_rect(self):
        """The X screen, as (x, y, width, height)."""
        out = self.run("xwininfo", "-root")
        return (0, 0, int(re.search(r"Width: (\d+)", out).group(1)),
                int(re.search(r"Height: (\d+)", out).group(1)))

    def monitors(self):
        """The RandR monitors, as (name, (x, y, width, height), primary)."""
        out = self.run("xrandr", "--listmonitors")
        found = []
        for line in out.splitlines():
            m = re.match(r"\s*\d+: ([+*]*)(\S+) (\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+)", line)
            if m:
                found.append((m.group(2), tuple(int(m.group(i)) for i in (5, 6, 3, 4)),
                              "*" in m.group(1)))
        return found

    def primary_monitor(self):
        """The primary monitor's rectangle: the first one when none is marked, as toolkits
        take it, and the whole screen when there are none."""
        found = self.monitors()
        for _, rect, primary in found:
            if primary:
                return rect
        return found[0][1] if found else self.screen_rect()

    def work_area_property(self):
        """_NET_WORKAREA of the first workspace, or None when no window manager set it."""
        out = self.prop("-root", "_NET_WORKAREA")
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", out)
        return tuple(int(v) for v in m.groups()) if m else None

    def work_area(self):
        """The primary screen's work area, (x, y, width, height): _NET_WORKAREA clipped to the
        primary monitor, or that monitor whole without a work area."""
        monitor = self.primary_monitor()
        area = self.work_area_property()
        if area is None:
            return monitor
        left, top = max(area[0], monitor[0]), max(area[1], monitor[1])
        right = min(area[0] + area[2], monitor[0] + monitor[2])
        bottom = min(area[1] + area[3], monitor[1] + monitor[3])
        return (left, top, max(0, right - left), max(0, bottom - top))

    def _bus_has_name(self, name):
        out = self.run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                       "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames", check=False)
        return f'"{name}"' in out

    def named_windows(self):
        """Every window in the tree that has a name, as (id, name)."""
        out = self.run("xwininfo", "-root", "-tree")
        found = []
        for line in out.splitlines():
            m = re.match(r'\s*(0x[0-9a-f]+) "(.*)": ', line)
            if m:
                found.append(Window(m.group(1), m.group(2)))
        return found

    def info(self, wid):
        return self.run("xwininfo", "-id", wid)

    def viewable(self, wid):
        return "Map State: IsViewable" in self.info(wid)

    def geometry(self, wid):
        out = self.info(wid)

        def field(label):
            return int(re.search(label + r":\s*(-?\d+)", out).group(1))

        return Geometry(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                        field("Width"), field("Height"))

    def frame_extents(self, wid):
        """(left, right, top, bottom) of the window manager's frame; zeros without one."""
        out = self.run("xprop", "-id", wid, "_NET_FRAME_EXTENTS", check=False)
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", out)
        return tuple(int(v) for v in m.groups()) if m else (0, 0, 0, 0)

    def outer_geometry(self, wid):
        g = self.geometry(wid)
        left, right, top, bottom = self.frame_extents(wid)
        return Geometry(g.x - left, g.y - top, g.width + left + right, g.height + top + bottom)

    def prop(self, wid, name):
        """xprop's text for one property of a window ("-root" for the root window)."""
        where = ["-root"] if wid == "-root" else ["-id", wid]
        return self.run("xprop", *where, name, check=False)

    def atoms(self, wid, name):
        """The atoms of an ATOM-list property, as a set of names."""
        out = self.prop(wid, name)
        if "=" not in out:
            return set()
        return {a.strip() for a in out.split("=", 1)[1].split(",") if a.strip()}

    def cardinals(self, wid, name):
        out = self.prop(wid, name)
        if "=" not in out:
            return []
        return [int(v, 0) for v in out.split("=", 1)[1].replace(",", " ").split()
                if re.fullmatch(r"0x[0-9a-fA-F]+|\d+", v)]

    def windows_prop(self, wid, name):
        """The window ids of a WINDOW-list property, as ints."""
        out = self.prop(wid, name)
        return [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", out.split("#", 1)[-1])] \
            if "window id #" in out else []

    def net_state(self, wid):
        return {a.removeprefix("_NET_WM_STATE_") for a in self.atoms(wid, "_NET_WM_STATE")}

    def window_types(self, wid):
        out = self.prop(wid, "_NET_WM_WINDOW_TYPE")
        return set(re.findall(r"(?<![A-Z_])_NET_WM_WINDOW_TYPE_(\w+)", out))

    def above(self, wid):
        return "_NET_WM_STATE_ABOVE" in self.prop(wid, "_NET_WM_STATE")

    def xdotool(self, *args):
        return self.run("xdotool", *map(str, args))

    def click(self, x, y):
        # xdotool's --sync waits for a motion, which never comes if the pointer is there.
        if self.pointer() != (x, y):
            self.xdotool("mousemove", "--sync", x, y)
        self.xdotool("click", 1)

    def pointer(self):
        out = self.run("xdotool", "getmouselocation", "--shell")
        return (int(re.search(r"X=(\d+)", out).group(1)), int(re.search(r"Y=(\d+)", out).group(1)))

    def hover(self, x, y):
        # Two steps so the widget under the pointer gets a motion event, not only an enter.
        self.xdotool("mousemove", "--sync", x, y)
        self.xdotool("mousemove", "--sync", x + 1, y)

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", 30, text)

    def focused_window(self):
        out = self.run("xdotool", "getwindowfocus", check=False).strip()
        return int(out) if out.isdigit() else None

    def parent(self, wid):
        out = self.run("xwininfo", "-children", "-id", wid)
        return re.search(r"Parent window id: (0x[0-9a-f]+)", out).group(1)

    def root(self):
        return re.search(r"Window id: (0x[0-9a-f]+)", self.run("xwininfo", "-root")).group(1)

    def toplevel(self, wid):
        """The root's child that holds the window: its frame under a reparenting window
        manager, the window itself without one."""
        root = int(self.root(), 16)
        while True:
            up = self.parent(wid)
            if int(up, 16) == root:
                return wid
            wid = up

    def screenshot(self, path, geometry):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        g = geometry
        self.run("import", "-window", "root", "-crop", f"{g.width}x{g.height}+{g.x}+{g.y}",
                 "+repage", path)


class Spy:
    """The xspy helper in a session: each change to the windows right under the root, in
    the server's order, so a test can tell where a window was first shown."""

    def __init__(self, session):
        self.session = session
        self.log_name = f"xspy-{len(session._procs)}.log"
        session.spawn([helper("xspy")], self.log_name)
        wait_for("xspy", lambda: "ready" in self.lines())

    def lines(self):
        text = self.session.log(self.log_name)
        return text[:text.rfind("\n") + 1].splitlines()

    def mark(self):
        """A place in the log, for since=."""
        return len(self.lines())

    def history(self, wid, since=0):
        """(mapped, Geometry) after each notification about a root child from its latest
        creation on; only those after `since` when it is given."""
        wid = int(wid, 16)
        states, mapped, g = [], False, None
        for n, line in enumerate(self.lines()):
            parts = line.split()
            if len(parts) < 2 or not parts[1].startswith("0x") or int(parts[1], 16) != wid:
                continue
            kind, numbers = parts[0], [int(v) for v in parts[2:]]
            if kind == "create":
                states, mapped, g = [], False, Geometry(*numbers)
            elif kind == "configure":
                g = Geometry(*numbers)
            elif kind == "move" and g is not None:
                g = Geometry(numbers[0], numbers[1], g.width, g.height)
            elif kind == "map":
                mapped = True
            elif kind in ("unmap", "gone"):
                mapped = False
            else:
                continue
            if n >= since:
                states.append((mapped, g))
        return states

    def first_shown(self, wid):
        """The geometry a root child had when it was first mapped, or None."""
        return next((g for mapped, g in self.history(wid) if mapped), None)

    def now(self, wid):
        """The root child's geometry as the notifications leave it."""
        states = self.history(wid)
        return states[-1][1] if states else None


class Vornell:
    """The program copied into its own directory, with a prepared settings file; or, given
    `program`, an installed copy run where it is (its settings file beside its real path).
    Given `user` (uid, gid), it runs as that user; `env` adds to the session's environment,
    where None takes a variable away; `args` go on its command line."""

    def __init__(self, session, ini=None, program=None, user=None, env=None, args=()):
        self.session = session
        if program is None:
            self.dir = tempfile.mkdtemp(prefix="app-", dir=session.tmp)
            self.binary = os.path.join(self.dir, "vornell")
            shutil.copy2(binary_under_test(), self.binary)
        else:
            self.binary = program
            self.dir = os.path.dirname(os.path.realpath(program))
        self.ini = os.path.join(self.dir, "vornell.ini")
        if ini is not None:
            with open(self.ini, "w") as f:
                f.write(ini)
        environment = dict(session.env)
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        argv = [self.binary, *args]
        if user is not None:
            argv = ["setpriv", f"--reuid={user[0]}", f"--regid={user[1]}", "--clear-groups",
                    "--"] + argv
        # No QT_QPA_PLATFORM: main() picks xcb itself because DISPLAY is set.
        self.log_name = os.path.basename(self.dir) + f"-{len(session._procs)}.log"
        self.proc = session.spawn(argv, self.log_name, env=environment, cwd=session.tmp)

    def log(self):
        return self.session.log(self.log_name)

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=TIMEOUT):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("Vornell did not end") from None

    def settings(self):
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(self.ini)
        return {s: dict(parser[s]) for s in parser.sections()}

    def visible_windows(self):
        """Every viewable top-level window of the program, as Window objects."""
        titles = {"Vornell", "About Vornell", "Restart Windows?", "Exit Windows?"} | {
            f"Alarm {n}" for n in range(1, 5)}
        return [w for w in self.session.named_windows()
                if w.name in titles and self.session.viewable(w.id)]

    def visible_titles(self):
        return sorted(w.name for w in self.visible_windows())

    def window(self, title, dialog=None):
        """The one viewable window with this title, or None; dialog=True/False picks by
        _NET_WM_WINDOW_TYPE_DIALOG (the strip and the panel share a title)."""
        found = [w for w in self.visible_windows() if w.name == title and
                 (dialog is None or dialog == ("DIALOG" in self.session.window_types(w.id)))]
        return found[0] if len(found) == 1 else None

    def gauge(self):
        return self.window("Vornell", dialog=False)

    def panel(self):
        return self.window("Vornell", dialog=True)

    def wait_window(self, title, dialog=None):
        return wait_for(f"window {title!r}", lambda: self.window(title, dialog))

    def wait_gone(self, title, dialog=None):
        wait_for(f"window {title!r} to go", lambda: self.window(title, dialog) is None)

    def wait_only_gauge(self):
        def only():
            windows = self.visible_windows()
            return len(windows) == 1 and windows[0].name == "Vornell" and \
                "DIALOG" not in self.session.window_types(windows[0].id)
        wait_for("the gauge strip alone", only)
        return self.gauge()

    def wait_geometry(self, wid, expected, outer=False):
        """Waits for the window to be within 1 px of the expected Geometry."""
        measure = self.session.outer_geometry if outer else self.session.geometry

        def close_enough():
            g = measure(wid)
            return all(abs(a - b) <= 1 for a, b in zip(
                (g.x, g.y, g.width, g.height),
                (expected.x, expected.y, expected.width, expected.height)))
        try:
            wait_for("geometry", close_enough, timeout=5)
        except AssertionError:
            raise AssertionError(f"window {wid} is {measure(wid)}, expected {expected}") from None

    def kill(self):
        if self.running():
            self.proc.kill()
            self.proc.wait(timeout=5)


class A11y:
    """The program's widgets as a screen reader sees them, over AT-SPI on the private bus.

    libatspi connects to one bus per process, so a test process has one XSession."""

    def __init__(self, session):
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = session.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = session.env["DISPLAY"]
        import pyatspi
        self.pyatspi = pyatspi

    def app(self, pid):
        def find():
            for app in self.pyatspi.Registry.getDesktop(0):
                if app is not None and app.get_process_id() == pid:
                    # Read live: a cached name or state could be a tick old.
                    app.setCacheMask(self.pyatspi.cache.NONE)
                    return app
            return None
        return wait_for(f"process {pid} on the AT-SPI bus", find)

    def walk(self, node):
        yield node
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                yield from self.walk(child)

    def find_all(self, root, role=None, name=None, showing=True):
        found = []
        for node in self.walk(root):
            if role is not None and node.getRoleName() != role:
                continue
            if name is not None and node.name != name:
                continue
            if showing and not self.has(node, "showing"):
                continue
            found.append(node)
        return found

    def find(self, root, role=None, name=None):
        """The one showing node with this role and name; fails when there is none or several."""
        found = self.find_all(root, role, name)
        if len(found) != 1:
            raise AssertionError(f"{len(found)} showing {role or 'node'}s named {name!r}")
        return found[0]

    def wait_find(self, root, role=None, name=None):
        return wait_for(f"{role} {name!r}", lambda: self.find_all(root, role, name) and
                        self.find(root, role, name))

    def window(self, app, title, role=None):
        """The showing top-level window of the program with this title."""
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if w is not None and w.name == title and (role is None or w.getRoleName() == role) \
                    and self.has(w, "showing"):
                return w
        return None

    def wait_window(self, app, title, role=None):
        return wait_for(f"AT-SPI window {title!r}", lambda: self.window(app, title, role))

    def states(self, node):
        return {self.pyatspi.stateToString(s) for s in node.getState().getStates()}

    def has(self, node, state):
        return state in self.states(node)

    def value(self, node):
        return node.queryValue().currentValue

    def text(self, node):
        return node.queryText().getText(0, -1)

    def texts(self, root, role="label"):
        return [n.name for n in self.find_all(root, role)]

    def extents(self, node):
        e = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return Geometry(e.x, e.y, e.width, e.height)

    def centre_of(self, node):
        e = self.extents(node)
        return e.x + e.width // 2, e.y + e.height // 2


class E2ETest(unittest.TestCase):
    """One X session for the test class (see A11y); each test starts its own Vornell."""

    wm = "openbox"

    @classmethod
    def setUpClass(cls):
        cls.wm = window_manager()
        cls.x = XSession(wm=cls.wm).__enter__()
        try:
            cls.a11y = A11y(cls.x)
        except BaseException:
            cls.x.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    @contextlib.contextmanager
    def running(self, ini=None, env=None):
        """Vornell started on this settings file (None: no file), killed when the block ends;
        env as for Vornell."""
        app = Vornell(self.x, ini, env=env)
        try:
            app.gauge_window = app.wait_window("Vornell", dialog=False)
            app.a11y = self.a11y.app(app.proc.pid)
            yield app
        finally:
            app.kill()
            # ctest shows this only when the test fails.
            text = app.log().strip()
            if text:
                sys.stderr.write(f"--- Vornell's output ---\n{text}\n")

    def open_panel(self, app, gauge_name="GDI"):
        """Clicks the named gauge and waits for the centred, focused panel."""
        a = self.a11y
        strip = a.wait_window(app.a11y, "Vornell")
        bar = wait_for(f"the {gauge_name} gauge", lambda: [
            b for b in a.find_all(strip, "progress bar") if b.name.startswith(gauge_name)])[0]
        self.x.click(*a.centre_of(bar))
        panel = app.wait_window("Vornell", dialog=True)
        self.wait_centred_and_focused(app, panel)
        self.assertEqual(sorted(app.visible_titles()), ["Vornell", "Vornell"])
        node = wait_for("the panel over AT-SPI", lambda: self.panel_node(app))
        return panel, node

    def wait_centred_and_focused(self, app, window):
        # Centred by the outer frame, once the window manager has framed it.
        outer = wait_for(f"{window.name}'s frame", lambda: (
            not self.wm or self.x.frame_extents(window.id) != (0, 0, 0, 0)) and
            self.x.outer_geometry(window.id))
        app.wait_geometry(window.id, centred(outer), outer=True)
        wait_for(f"{window.name} to have the keyboard focus",
                 lambda: self.x.focused_window() == int(window.id, 16))

    def panel_node(self, app):
        a = self.a11y
        for i in range(app.a11y.childCount):
            w = app.a11y.getChildAtIndex(i)
            if w.name == "Vornell" and a.has(w, "showing") and a.find_all(w, "menu bar"):
                return w
        return None

    def box_states(self, panel):
        a = self.a11y
        return {b.name: a.has(b, "checked") for b in a.find_all(panel, "check box")}

    def hint_label(self, panel):
        a = self.a11y
        labels = [n for band in a.find_all(panel, "panel") if not band.name.startswith("Show")
                  for n in a.find_all(band, "label")]
        self.assertEqual(len(labels), 1, "one hint line")
        return labels[0]

    def ok_by_enter(self, app, panel):
        self.x.key("Return")
        app.wait_gone("Vornell", dialog=True)
        gauge = app.wait_only_gauge()
        # Back to the strip: it is the active window again, with or without a window manager.
        wait_for("the strip to have the keyboard focus",
                 lambda: self.x.focused_window() == int(gauge.id, 16))
        return gauge

    def assertNear(self, actual, expected, what=""):
        """Geometry within 1 px on every edge."""
        for field in ("x", "y", "width", "height"):
            a, e = getattr(actual, field), getattr(expected, field)
            self.assertLessEqual(abs(a - e), 1, f"{what} {field}: {actual} vs {expected}")


def strip_geometry(two_rows, on_top, area=None):
    """Where the gauge strip belongs, in pixels, from its size in twips; area is the work area
    (x, y, width, height) in pixels, the default screen at the origin when None."""
    ax, ay, aw, ah = area or (0, 0) + SCREEN
    left_edge, top_edge = ax * TWIPS_PER_PIXEL, ay * TWIPS_PER_PIXEL
    right_edge = (ax + aw) * TWIPS_PER_PIXEL
    bottom_edge = (ay + ah) * TWIPS_PER_PIXEL
    width, height = (2902, 502) if two_rows else (3140, 247)
    top = top_edge + 1 if on_top else bottom_edge - height
    left = right_edge - width - 650 if on_top else right_edge - width
    # Edges rounded, as the program does, so a flush window stays flush.
    return Geometry(px(left), px(top), px(left + width) - px(left), px(top + height) - px(top))


def centred(outer, area=None):
    """Where a window of this outer pixel size is centred on the work area, in pixels."""
    ax, ay, aw, ah = area or (0, 0) + SCREEN
    w, h = outer.width * TWIPS_PER_PIXEL, outer.height * TWIPS_PER_PIXEL
    return Geometry(px(ax * TWIPS_PER_PIXEL + aw * TWIPS_PER_PIXEL // 2 - w // 2),
                    px(ay * TWIPS_PER_PIXEL + ah * TWIPS_PER_PIXEL // 2 - h // 2),
                    outer.width, outer.height)


def clock_env(start):
    """Environment for Vornell's clock to start at the POSIX time `start` (UTC), moved by a
    whole number of seconds from the real one by libfaketime; its timers keep the real
    monotonic clock."""
    found = glob.glob("/usr/lib/*/faketime/libfaketime.so.1")
    if not found:
        raise RuntimeError("libfaketime is missing (scripts/deps.sh test installs faketime)")
    return {"TZ": "UTC", "LD_PRELOAD": found[0], "FAKETIME": f"{round(start - time.time()):+d}",
            "FAKETIME_DONT_FAKE_MONOTONIC": "1"}


def helper_available(name):
    path = os.environ.get(f"VORNELL_{name.upper()}")
    return bool(path) and os.access(path, os.X_OK)


def helper(name):
    """A helper program built beside the tests: ctest names it in VORNELL_<NAME>."""
    path = os.environ.get(f"VORNELL_{name.upper()}")
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError(f"set VORNELL_{name.upper()} to the built vornell_{name} (ctest does)")
    return path


def binary_under_test():
    path = os.environ.get("VORNELL_BINARY")
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError("set VORNELL_BINARY to the built program (ctest does)")
    return path


def artifacts_dir():
    """Where screenshots go: one folder per window manager setting (docs take openbox's)."""
    base = os.environ.get("VORNELL_E2E_ARTIFACTS") or os.path.join(tempfile.gettempdir(),
                                                                    "vornell-e2e-artifacts")
    return os.path.join(base, window_manager() or "no-wm")


def window_manager():
    """The window manager of this run: --wm=NAME on the command line, none with --no-wm,
    openbox by default."""
    for arg in sys.argv[1:]:
        if arg == "--no-wm":
            return None
        if arg.startswith("--wm="):
            return arg.split("=", 1)[1] or None
    return "openbox"


def with_wm():
    """Whether this run has a window manager."""
    return window_manager() is not None


def main():
    argv = [a for a in sys.argv if a != "--no-wm" and not a.startswith("--wm=")]
    # pyatspi's own deprecation and import warnings are not ours to fix.
    unittest.main(module="__main__", argv=argv, verbosity=2, warnings="ignore")
