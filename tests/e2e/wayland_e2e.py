"""A private sway session for Vornell's Wayland tests.

sway refuses to run as root, so it and every client run as a user with no account and no
process (setpriv), inside a mount and network namespace of their own: a private /tmp (the
Xwayland display is :0 and its sockets cannot meet any other X server's) and a private
abstract socket space. A holder process keeps the namespace; each command enters it with
nsenter. The headless backend gives one output; a bar at the bottom reserves its edge.
Xwayland there refuses clients without a cookie, so it is started through a wrapper that
gives it one, and the clients get the same one. Every process started here ends with the
session, also when the test process dies (PR_SET_PDEATHSIG).
"""

import json
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import time

from vornell_e2e import TIMEOUT, _die_with_parent, binary_under_test, helper, wait_for

OUTPUT = (1280, 800)
# A floating X window, moved by the tests; xlogo draws it white with a black logo.
FLOATING_CLASS = "XLogo"


def unused_uid():
    """A uid that has no account and runs nothing."""
    taken = {p.pw_uid for p in pwd.getpwall()}
    running = set()
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                running.add(os.stat(f"/proc/{pid}").st_uid)
            except OSError:
                pass
    for uid in range(47000, 48000):
        if uid not in taken and uid not in running:
            return uid
    raise RuntimeError("no unused uid")


class Image:
    """A screenshot: width, height and RGB rows, from grim's PPM."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        fields = []
        pos = 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError(f"not an 8-bit PPM: {fields}")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = data[pos + 1:]

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def box_unlike(self, colour, area):
        """The bounding box (x, y, width, height) of the pixels in area (x, y, width, height)
        that are not colour; None when all are."""
        ax, ay, aw, ah = area
        plain = bytes(colour) * aw
        left, right, top, bottom = None, None, None, None
        for y in range(ay, ay + ah):
            start = 3 * (y * self.width + ax)
            row = self.data[start:start + 3 * aw]
            if row == plain:
                continue
            xs = [x for x in range(aw) if row[3 * x:3 * x + 3] != plain[:3]]
            left = xs[0] if left is None else min(left, xs[0])
            right = xs[-1] if right is None else max(right, xs[-1])
            top = y if top is None else top
            bottom = y
        if top is None:
            return None
        return (ax + left, top, right - left + 1, bottom - top + 1)


class SwaySession:
    """sway headless with XWayland and a bottom bar, two workspaces. Use as a context manager."""

    def __init__(self, output=OUTPUT, pointer=True):
        self.output = output
        self.with_pointer = pointer
        self.uid = unused_uid()
        self._procs = []
        # Not in /tmp, which the namespace replaces.
        self.tmp = tempfile.mkdtemp(prefix="vornell-sway-", dir="/var/tmp")
        os.chmod(self.tmp, 0o755)
        self.runtime = os.path.join(self.tmp, "run")
        self.home = os.path.join(self.tmp, "home")
        for d in (self.runtime, self.home):
            os.makedirs(d, mode=0o700)
        self.xauthority = os.path.join(self.tmp, "xauthority")
        # The environment of every command in the session; no bus of any kind is reached.
        nobus = "unix:path=" + os.path.join(self.tmp, "no-bus-here")
        self.env = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
            "DBUS_SESSION_BUS_ADDRESS": nobus,
            "DBUS_SYSTEM_BUS_ADDRESS": nobus,
            "XAUTHORITY": self.xauthority,
        }

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def path(self, name):
        return os.path.join(self.tmp, name)

    def log(self, name):
        try:
            with open(self.path(name), "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def _write(self, name, text, mode=0o644):
        with open(self.path(name), "w") as f:
            f.write(text)
        os.chmod(self.path(name), mode)

    def _start(self):
        width, height = self.output
        # Xwayland with a cookie; the clients read the same one.
        shutil.copy2("/usr/bin/Xwayland", self.path("Xwayland.real"))
        cookie = subprocess.run(["mcookie"], capture_output=True, text=True, check=True,
                                timeout=TIMEOUT).stdout.strip()
        subprocess.run(["xauth", "-q", "-f", self.xauthority, "add", ":0", "MIT-MAGIC-COOKIE-1",
                        cookie], check=True, capture_output=True, timeout=TIMEOUT)
        self._write("Xwayland", f'#!/bin/sh\nexec {self.path("Xwayland.real")} "$@" '
                                f'-auth {self.xauthority}\n', 0o755)
        self._write("config", f"""\
output HEADLESS-1 mode {width}x{height} position 0 0
xwayland enable
workspace 1
for_window [class="{FLOATING_CLASS}"] floating enable
bar {{
  id bottom
  position bottom
  tray_output none
  status_command while true; do echo bar; sleep 3600; done
}}
""")
        for root, dirs, files in os.walk(self.tmp):
            for name in dirs + files:
                os.lchown(os.path.join(root, name), self.uid, self.uid)
        os.chown(self.tmp, self.uid, self.uid)

        holder = subprocess.Popen(
            ["unshare", "--mount", "--net", "--propagation", "private", "--", "/bin/sh", "-c",
             "mount -t tmpfs -o mode=1777 tmpfs /tmp && "
             f"mount --bind {self.path('Xwayland')} /usr/bin/Xwayland && "
             "echo ready && exec sleep infinity"],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
            preexec_fn=_die_with_parent)
        self._procs.append(holder)
        if holder.stdout.readline().strip() != b"ready":
            raise RuntimeError("the namespace was not made: " + holder.stderr.read().decode())
        self.holder = holder.pid
        self.sway = self.spawn(["sway", "-c", self.path("config")], "sway.log",
                               WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1")
        wait_for("sway's socket", lambda: self.sway.poll() is not None or os.path.exists(
            os.path.join(self.runtime, "wayland-1")), timeout=2 * TIMEOUT)
        if self.sway.poll() is not None:
            raise RuntimeError("sway ended: " + self.log("sway.log")[-3000:])
        self.env["WAYLAND_DISPLAY"] = "wayland-1"
        wait_for("sway's IPC socket", lambda: [n for n in os.listdir(self.runtime)
                                              if n.startswith("sway-ipc.")])
        ipc = [n for n in os.listdir(self.runtime) if n.startswith("sway-ipc.")][0]
        self.env["SWAYSOCK"] = os.path.join(self.runtime, ipc)
        # The bar has reserved its edge once the workspace leaves it out.
        wait_for("the bar's reserved edge", lambda: self.usable_area()[3] < height,
                 timeout=2 * TIMEOUT)
        self.env["DISPLAY"] = ":0"
        if self.with_pointer:
            self._start_pointer()

    def command(self, argv, **env):
        """argv as the session's user inside its namespace, with the session's environment."""
        environment = dict(self.env)
        for name, value in env.items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        return (["nsenter", "-t", str(self.holder), "--mount", "--net", "--",
                 "setpriv", f"--reuid={self.uid}", f"--regid={self.uid}", "--clear-groups",
                 "env", "-i"] + [f"{k}={v}" for k, v in environment.items()] + list(argv))

    def spawn(self, argv, log, **env):
        out = open(self.path(log), "wb")
        proc = subprocess.Popen(self.command(argv, **env), stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, cwd=self.tmp,
                                preexec_fn=_die_with_parent)
        out.close()
        self._procs.append(proc)
        return proc

    def run(self, *argv, check=True, **env):
        result = subprocess.run(self.command(argv, **env), capture_output=True, text=True,
                                timeout=TIMEOUT, cwd=self.tmp)
        if check and result.returncode != 0:
            raise AssertionError(f"{argv} ended with {result.returncode}: {result.stderr}")
        return result.stdout

    def close(self):
        for proc in reversed(self._procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except (ProcessLookupError, PermissionError):
                    pass
                proc.kill()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
            for stream in (proc.stdout, proc.stderr):
                if stream:
                    stream.close()
        self._procs.clear()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # --- sway -------------------------------------------------------------------------------

    def swaymsg(self, *args):
        out = self.run("swaymsg", "-r", *args)
        return json.loads(out) if out.strip() else None

    def usable_area(self):
        """The focused workspace's rectangle: the output less the bar's reserved edge."""
        for ws in self.swaymsg("-t", "get_workspaces"):
            if ws["focused"]:
                r = ws["rect"]
                return (r["x"], r["y"], r["width"], r["height"])
        raise AssertionError("no focused workspace")

    def views(self):
        """Every window sway manages (layer surfaces are none of them), as tree nodes."""
        found = []

        def walk(node):
            if node.get("pid") and node.get("type") in ("con", "floating_con"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.swaymsg("-t", "get_tree"))
        return found

    def views_of(self, pid):
        return [v for v in self.views() if v["pid"] == pid]

    def screenshot(self, name="shot.ppm"):
        path = self.path(name)
        if os.path.exists(path):
            os.unlink(path)
        self.run("grim", "-t", "ppm", path)
        return Image(path)

    def pointer(self, *steps, rest=True):
        """Moves and clicks the seat's pointer (see vpointer.cpp) in output pixels: steps
        such as "move", x, y, "click". Then it rests on the bar, out of the screenshots,
        unless rest is False."""
        words = [str(s) for s in steps] + (["move", "0", str(self.output[1] - 1)] if rest else [])
        lines = []
        while words:
            n = 3 if words[0] == "move" else 1
            lines.append(" ".join(words[:n]))
            words = words[n:]
        for line in lines:
            self._pointer.stdin.write(line + "\n")
            self._pointer.stdin.flush()
            answer = self._pointer.stdout.readline().strip()
            if answer != "ok":
                raise AssertionError(f"the pointer answered {answer!r} to {line!r}")

    def _start_pointer(self):
        """One pointer for the whole session, before any client starts."""
        target = self.path("vornell_vpointer")
        shutil.copy2(helper("vpointer"), target)
        os.chown(target, self.uid, self.uid)
        width, height = self.output
        self._pointer = subprocess.Popen(
            self.command([target, str(width), str(height)]), stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, cwd=self.tmp,
            preexec_fn=_die_with_parent)
        self._procs.append(self._pointer)
        if self._pointer.stdout.readline().strip() != "ready":
            raise RuntimeError("the virtual pointer did not start")
        self.pointer()


class WaylandVornell:
    """The program copied into a directory of the session's user with its settings file."""

    def __init__(self, session, ini=None, **env):
        self.session = session
        self.dir = tempfile.mkdtemp(prefix="app-", dir=session.tmp)
        self.binary = os.path.join(self.dir, "vornell")
        shutil.copy2(binary_under_test(), self.binary)
        self.ini = os.path.join(self.dir, "vornell.ini")
        if ini is not None:
            with open(self.ini, "w") as f:
                f.write(ini)
        for path in (self.dir, self.binary, self.ini):
            if os.path.exists(path):
                os.chown(path, session.uid, session.uid)
        self.log_name = os.path.basename(self.dir) + ".log"
        # nsenter, setpriv and env each run the next in their own place: this is the program.
        self.proc = session.spawn([self.binary], self.log_name, **env)
        self.pid = self.proc.pid

    def log(self):
        return self.session.log(self.log_name)

    def wait_started(self):
        """Until the program runs and has written its settings back, as start-up does."""
        wait_for("the settings written at start-up", lambda: self.proc.poll() is not None or (
            os.path.exists(self.ini) and "[View]" in open(self.ini).read()))
        if self.proc.poll() is not None:
            raise AssertionError(f"Vornell ended with {self.proc.returncode}: {self.log()}")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=5)


def settled(probe, what, timeout=TIMEOUT):
    """Waits until probe() gives the same truthy value twice in a row, 100 ms apart: a picture
    that has stopped changing."""
    last = [None]

    def same():
        value = probe()
        stable = value and value == last[0]
        last[0] = value
        return value if stable else None
    return wait_for(what, same, timeout=timeout, interval=0.1)
