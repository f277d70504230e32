#!/usr/bin/python3
"""The strip's "X" and "R", answered Yes, under the real xfce4-session, lxqt-session,
mate-session and cinnamon-session, and where nothing can end the session (no session manager,
no logind that can be reached, a session bus that is stopped); the session manager ending
under Vornell.

A session manager asked to end the session or restart the machine really does so. So this
script first enters its own mount namespace and builds a sandbox there, then checks it, and
fails before any session manager starts if a part is missing:

- tmpfs over /run/dbus and /run/systemd: neither the machine's system bus nor systemd can be
  reached through their sockets;
- stubs bind-mounted over systemctl (which shutdown, reboot, poweroff and halt link to), over
  xfce4-session's shutdown helper and over pkexec (first on PATH where there is none);
- a private system bus, at the usual socket inside the tmpfs and in DBUS_SYSTEM_BUS_ADDRESS of
  every process started here, with a mock logind on it that logs who asks it to reboot.

Never start any of these session managers outside of this script.
"""

import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

INSIDE = "VORNELL_SESSION_SANDBOX"
OUTER_NS = "VORNELL_OUTER_MOUNT_NS"
HERE = os.path.dirname(os.path.abspath(__file__))
# The D-Bus tests' own daemon, here as the sandbox's system bus.
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "dbus"))
import private_bus_config  # noqa: E402  pylint: disable=wrong-import-position

# How long a session manager may take to end once Yes is answered.
PROMPT = 2.0

STUB = """#!/bin/sh
# Stands in for a program that could end the session or restart the machine.
echo "$0 $*" >> {log}
exit 0
"""
# The programs that can power off, reboot or end a session on their own, and where to look.
DANGEROUS = ("systemctl", "shutdown", "reboot", "poweroff", "halt", "pkexec", "loginctl")
BIN_DIRS = ("/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin")
HIDDEN_RUN = ("/run/dbus", "/run/systemd")
SYSTEM_SOCKET = "/run/dbus/system_bus_socket"

def enter_namespace():
    """Runs this script again inside a mount namespace of its own, unless it already is."""
    if os.environ.get(INSIDE) == "1":
        return
    env = dict(os.environ)
    env[INSIDE] = "1"
    env[OUTER_NS] = str(os.stat("/proc/self/ns/mnt").st_ino)
    argv = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        argv.append("--map-root-user")
    argv += [sys.executable, os.path.abspath(__file__), *sys.argv[1:]]
    os.execvpe(argv[0], argv, env)


def namespace_problem():
    """Why this process may not be in a mount namespace of its own; None when it is. Asked of
    the kernel, not only of the variables the outer run left: the process that started this
    one (ctest, a shell) lives in the machine's namespace."""
    if os.environ.get(INSIDE) != "1" or not os.environ.get(OUTER_NS):
        return "not started through the script's own namespace"
    own = os.stat("/proc/self/ns/mnt").st_ino
    if str(own) == os.environ[OUTER_NS]:
        return "the mount namespace is the machine's own"
    try:
        if os.stat(f"/proc/{os.getppid()}/ns/mnt").st_ino == own:
            return "the mount namespace is the one of the process that started the test"
    except OSError:
        return "the namespace of the process that started the test cannot be read"
    return None


def xfce_shutdown_helper():
    """xfce4-session's helper that powers off or reboots, from the package's own file list."""
    out = subprocess.run(["dpkg", "-L", "xfce4-session"], capture_output=True, text=True,
                         check=False).stdout
    found = [line for line in out.splitlines() if line.endswith("/xfsm-shutdown-helper")]
    return found[0] if found else None


def mounts():
    """Mount point -> file system type of the mount on top there."""
    top = {}
    with open("/proc/self/mountinfo", encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            point = fields[4].replace("\\040", " ")
            fstype = fields[fields.index("-") + 1]
            top[point] = fstype
    return top


class Sandbox:
    """The mounts, stubs, private system bus and mock logind; built once for the script."""

    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="vornell-sessions-")
        self.stub_log = os.path.join(self.tmp, "stubs.log")
        self.stub = os.path.join(self.tmp, "stub")
        self.stub_text = STUB.format(log=self.stub_log).encode()
        with open(self.stub, "wb") as f:
            f.write(self.stub_text)
        os.chmod(self.stub, 0o755)
        # pkexec is looked up on PATH: a stub comes first there whether or not one is installed.
        self.stub_bin = os.path.join(self.tmp, "bin")
        os.mkdir(self.stub_bin)
        for name in DANGEROUS:
            shutil.copy2(self.stub, os.path.join(self.stub_bin, name))
        self.path = self.stub_bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
        self.helper = xfce_shutdown_helper()
        self.procs = []
        self.system_bus = None
        self.logind_log = os.path.join(self.tmp, "logind.log")

    def targets(self):
        """Every installed file that must be the stub here: the real files behind each name."""
        found = set()
        for name in DANGEROUS:
            for folder in BIN_DIRS:
                path = os.path.join(folder, name)
                if os.path.lexists(path) and os.path.exists(path):
                    found.add(os.path.realpath(path))
        if self.helper:
            found.add(os.path.realpath(self.helper))
        return sorted(found)

    def build(self):
        problem = namespace_problem()
        if problem:
            raise AssertionError(problem + ": nothing is mounted")
        for point in HIDDEN_RUN:
            if not os.path.isdir(point):
                raise AssertionError(f"{point} is missing: nothing to put a tmpfs over")
            subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", point],
                           check=True)
        # Where programs look to see whether logind runs, as on a machine booted with systemd.
        os.mkdir("/run/systemd/seats")
        for target in self.targets():
            subprocess.run(["mount", "--bind", self.stub, target], check=True)
        self.start_system_bus()

    def start_system_bus(self):
        config = os.path.join(self.tmp, "system.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(private_bus_config.config("system", "unix:path=" + SYSTEM_SOCKET))
        env = self.env()
        env.pop("DBUS_SYSTEM_BUS_ADDRESS", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        daemon, self.system_bus = private_bus_config.start(config, env)
        self.procs.append(daemon)
        self.system_bus_id = self.bus_call(self.system_bus, "GetId")
        env = self.env()
        logind = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--system", "--template",
             os.path.join(HERE, "mock_logind.py"), "-l", self.logind_log],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.tmp, "logind.err"), "wb"))
        self.procs.append(logind)
        deadline = time.monotonic() + 10
        while self.bus_call(self.system_bus, "NameHasOwner",
                            "org.freedesktop.login1") != "true":
            if time.monotonic() > deadline or logind.poll() is not None:
                raise AssertionError("the mock logind did not come up")
            time.sleep(0.05)

    def env(self):
        """What every process started here inherits."""
        env = {k: v for k, v in os.environ.items() if not k.startswith("DBUS_")}
        env["PATH"] = self.path
        if self.system_bus:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus
        return env

    @staticmethod
    def bus_call(address, method, *args):
        argv = ["dbus-send", "--bus=" + address, "--print-reply=literal",
                "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus." + method] + [f"string:{a}" for a in args]
        out = subprocess.run(argv, capture_output=True, text=True, timeout=10, check=False)
        words = out.stdout.split()
        return words[-1] if out.returncode == 0 and words else None

    def problems(self):
        """What is missing from the sandbox; empty when a session manager may start."""
        found = []
        problem = namespace_problem()
        if problem:
            return [problem]
        top = mounts()
        for point in HIDDEN_RUN:
            if top.get(point) != "tmpfs":
                found.append(f"no tmpfs over {point}")
        for target in self.targets():
            with open(target, "rb") as f:
                if f.read() != self.stub_text:
                    found.append(f"{target} is not the stub")
        if xfce_installed() and not self.helper:
            found.append("xfce4-session's shutdown helper was not found")
        for name in DANGEROUS:
            first = shutil.which(name, path=self.path)
            if first and open(first, "rb").read() != self.stub_text:
                found.append(f"{name} on PATH is not the stub")
        if not self.system_bus or not self.system_bus.startswith("unix:path=" + SYSTEM_SOCKET):
            found.append("no private system bus at " + SYSTEM_SOCKET)
        else:
            default = "unix:path=" + SYSTEM_SOCKET
            for address in (self.system_bus, default):
                if self.bus_call(address, "GetId") != self.system_bus_id:
                    found.append(f"{address} is not the private system bus")
            if self.bus_call(self.system_bus, "NameHasOwner", "org.freedesktop.login1") != "true":
                found.append("no mock logind on the private system bus")
        return found

    def check_process(self, pid):
        """A process started here must have the private system bus in its environment."""
        with open(f"/proc/{pid}/environ", "rb") as f:
            env = dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)
        return env.get(b"DBUS_SYSTEM_BUS_ADDRESS", b"").decode() == self.system_bus

    def logind_calls(self):
        try:
            with open(self.logind_log, encoding="utf-8") as f:
                return [line.split("CALLER ", 1)[1].strip() for line in f if "CALLER " in line]
        except OSError:
            return []

    def logind_text(self):
        try:
            with open(self.logind_log, encoding="utf-8") as f:
                return f.read()
        except OSError:
            return ""

    def stub_calls(self):
        try:
            with open(self.stub_log, encoding="utf-8") as f:
                return f.read().splitlines()
        except OSError:
            return []

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.kill()
            proc.wait(timeout=5)
        shutil.rmtree(self.tmp, ignore_errors=True)


def xfce_installed():
    return shutil.which("xfce4-session") is not None


enter_namespace()
sys.path.insert(0, HERE)
# pylint: disable=wrong-import-position
from vornell_e2e import A11y, Vornell, XSession, px, wait_for  # noqa: E402

SANDBOX = None
# One X display for all cases, as AT-SPI takes one bus per process.
DISPLAY = None
ACCESS = None


def setUpModule():  # pylint: disable=invalid-name
    global SANDBOX, DISPLAY, ACCESS  # pylint: disable=global-statement
    SANDBOX = Sandbox()
    try:
        SANDBOX.build()
        # Everything started from here on finds the stubs first and the private system bus.
        os.environ.update(SANDBOX.env())
        problems = SANDBOX.problems()
        if problems:
            raise AssertionError("the sandbox is incomplete: " + "; ".join(problems))
        DISPLAY = XSession(wm=None, system_bus=SANDBOX.system_bus).__enter__()
        ACCESS = A11y(DISPLAY)
    except BaseException:
        tearDownModule()
        raise


def tearDownModule():  # pylint: disable=invalid-name
    if DISPLAY:
        DISPLAY.close()
    if SANDBOX:
        SANDBOX.close()


class Sessions(unittest.TestCase):
    """Each case starts its own session manager on the one display, with the window manager
    the session brings, and Vornell under it."""

    def setUp(self):
        self.x = DISPLAY
        self.a11y = ACCESS
        # The same checks again right before a session manager may start.
        self.assertEqual(SANDBOX.problems(), [], "the sandbox is incomplete")
        self.home = tempfile.mkdtemp(prefix="home-", dir=self.x.tmp)
        self.config = os.path.join(self.home, ".config")
        self.xdg = tempfile.mkdtemp(prefix="xdg-", dir=self.x.tmp)
        os.makedirs(os.path.join(self.config, "autostart"))
        self.before_logind = len(SANDBOX.logind_calls())
        self.manager = None
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.kill()
        if self.manager is not None:
            # With what it started and left behind: its window manager, its helpers.
            try:
                os.killpg(self.manager.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.manager.wait(timeout=5)
        if self.app:
            text = self.app.log().strip()
            if text:
                sys.stderr.write(f"--- Vornell's output ---\n{text}\n")
        if not self.wasSuccessful():
            sys.stderr.write(f"--- the session manager's output ---\n{self.x.log('manager.log')}\n"
                             f"--- the mock logind's log ---\n{SANDBOX.logind_text()}\n"
                             f"--- stubs run ---\n{chr(10).join(SANDBOX.stub_calls())}\n")
        # The next case starts on a screen that no window manager holds.
        wait_for("the session's window manager to go", lambda: self.x.wm_name() is None,
                 timeout=10)

    def wasSuccessful(self):
        result = self._outcome.result
        return not (result.failures or result.errors)

    def session_env(self):
        env = dict(self.x.env)
        env.update({"HOME": self.home, "XDG_CONFIG_HOME": self.config, "XDG_CONFIG_DIRS": self.xdg,
                    "PATH": SANDBOX.path})
        return env

    def start_manager(self, argv, env):
        self.assertEqual(SANDBOX.problems(), [], "the sandbox is incomplete")
        self.manager = self.x.spawn(argv, "manager.log", env=env)
        self.assertTrue(SANDBOX.check_process(self.manager.pid),
                        "the session manager lacks the private system bus")

    def start_vornell(self, env, a11y=True):
        self.app = Vornell(self.x, "[Options]\nShowDateAndTime=0\n", env=env)
        self.app.gauge_window = self.app.wait_window("Vornell", dialog=False)
        if env.get("DBUS_SYSTEM_BUS_ADDRESS") == SANDBOX.system_bus:
            self.assertTrue(SANDBOX.check_process(self.app.proc.pid),
                            "Vornell lacks the private system bus")
        if a11y:
            self.app.a11y = self.a11y.app(self.app.proc.pid)
        self.settings = self.app.settings()

    def press_and_answer_yes(self, button, title):
        """Clicks the strip's button, then Yes in the question; the time of the answer."""
        a = self.a11y
        strip = a.wait_window(self.app.a11y, "Vornell")
        g = self.x.geometry(self.app.gauge_window.id)
        inside = [b for b in a.find_all(strip, "push button", button)
                  if g.x <= a.centre_of(b)[0] < g.x + g.width and
                  g.y <= a.centre_of(b)[1] < g.y + g.height]
        self.assertEqual(len(inside), 1, f"one {button!r} button on the strip")
        self.x.click(*a.centre_of(inside[0]))
        self.app.wait_window(title)
        yes = a.wait_find(a.wait_window(self.app.a11y, title), "push button", "Yes")
        centre = a.centre_of(yes)
        # From before the click: the time xdotool takes counts against the session manager.
        answered = time.monotonic()
        self.x.click(*centre)
        return answered

    def press_by_place_and_answer_yes(self, letter, title):
        """As press_and_answer_yes for a Vornell not read over AT-SPI: the one-row strip's "R"
        or "X" clicked where the layout puts it, Yes by its key."""
        g = self.x.geometry(self.app.gauge_window.id)
        left = {"R": 2640, "X": 2880}[letter]
        self.x.click(g.x + px(left + 255 // 2), g.y + px(255 // 2))
        self.app.wait_window(title)
        answered = time.monotonic()
        self.x.key("y")
        self.app.wait_gone(title)
        return answered

    def wait_manager_end(self, answered):
        deadline = answered + 10
        while self.manager.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        ended = time.monotonic()
        self.assertIsNotNone(self.manager.poll(), "the session manager did not end")
        return ended - answered

    def tell_address(self):
        """An autostart entry that writes down where the session manager listens (its
        SESSION_MANAGER); returns a function that waits for it."""
        found = os.path.join(self.x.tmp, "session-manager")
        script = os.path.join(self.home, "tell")
        with open(script, "w", encoding="utf-8") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$SESSION_MANAGER" > {found}.part\n'
                    f'mv {found}.part {found}\n')
        os.chmod(script, 0o755)
        with open(os.path.join(self.config, "autostart", "tell.desktop"), "w",
                  encoding="utf-8") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName=tell\nExec={script}\n")
        if os.path.exists(found):
            os.remove(found)

        def wait(name):
            def address():
                if self.manager.poll() is not None:
                    raise AssertionError(f"{name} ended:\n" + self.x.log("manager.log"))
                return os.path.exists(found) and open(found, encoding="utf-8").read().strip()
            return wait_for(f"{name}'s address", address, timeout=20)
        return wait

    def terminate_manager(self):
        """Ends the session manager as a shutdown of the machine does; the time it took."""
        started = time.monotonic()
        self.manager.terminate()
        self.manager.wait(timeout=10)
        return time.monotonic() - started

    def new_logind_calls(self):
        return SANDBOX.logind_calls()[self.before_logind:]

    def assert_settings_kept(self):
        self.assertEqual(self.app.settings(), self.settings)
        left = sorted(set(os.listdir(self.app.dir)) - {"vornell", "vornell.ini"})
        self.assertEqual(left, [], "files left beside the settings")


class Xfce(Sessions):
    def start_xfce(self):
        # Xfce's own defaults (its failsafe session with xfwm4), and no other autostart entry
        # than the one that tells the test where the session manager listens.
        shutil.copytree("/etc/xdg/xfce4", os.path.join(self.xdg, "xfce4"))
        address = self.tell_address()
        env = self.session_env()
        self.start_manager(["xfce4-session"], env)
        env["SESSION_MANAGER"] = address("xfce4-session")
        wait_for("xfwm4 to manage the screen", lambda: self.x.wm_name() == "Xfwm4", timeout=20)
        self.start_vornell(env)

    def save_on_logout(self, value):
        """The user's "save session on logout", set as Xfce's settings dialog sets it."""
        subprocess.run(["xfconf-query", "-c", "xfce4-session", "-p", "/general/SaveOnExit",
                        "-n", "-t", "bool", "-s", value], env=self.session_env(), check=True,
                       capture_output=True, timeout=10)

    def saved_sessions(self):
        """The session files xfce4-session wrote, each with whether Vornell is in it."""
        found = {}
        for path in glob.glob(os.path.join(self.home, ".cache", "sessions", "xfce4-session-*")):
            with open(path, encoding="utf-8", errors="replace") as f:
                found[os.path.basename(path)] = self.app.binary in f.read()
        return found

    def test_x_logs_out_promptly(self):
        self.start_xfce()
        self.save_on_logout("false")
        answered = self.press_and_answer_yes("Exit Windows", "Exit Windows?")
        took = self.wait_manager_end(answered)
        self.assertLess(took, PROMPT, f"xfce4-session took {took:.2f} s to end")
        self.assertEqual(self.app.wait_exit(), 0, "Vornell did not end cleanly")
        self.assertEqual(self.new_logind_calls(), [])
        self.assertEqual(self.saved_sessions(), {}, "saved against the user's setting")
        self.assert_settings_kept()

    def test_r_restarts_through_xfce(self):
        self.start_xfce()
        self.save_on_logout("true")
        answered = self.press_and_answer_yes("Restart Windows", "Restart Windows?")
        took = self.wait_manager_end(answered)
        self.assertLess(took, PROMPT, f"xfce4-session took {took:.2f} s to end")
        self.assertEqual(self.app.wait_exit(), 0, "Vornell did not end cleanly")
        self.assertEqual(self.new_logind_calls(), ["Reboot True by xfce4-session"])
        self.assertEqual(list(self.saved_sessions().values()), [True],
                         "the session, Vornell in it, was not saved as the user wants")
        self.assert_settings_kept()


    def test_terminated_manager_ends_vornell_cleanly(self):
        self.start_xfce()
        self.terminate_manager()
        # The session's end, however the manager's socket closes, is no signal's doing.
        self.assertEqual(self.app.wait_exit(), 0, "Vornell did not end cleanly")
        self.assert_settings_kept()


class NoSessionManager(Sessions):
    """No session manager, and no logind that can be reached: "X" and "R" say that nothing
    could end the session, and Vornell carries on."""

    def stopped_bus(self):
        """A session bus whose daemon is stopped, as SIGSTOP leaves it: it takes connections
        and never answers."""
        daemon = self.x.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              "stopped-bus.log")
        address = wait_for("the bus to be stopped", lambda: daemon.poll() is None and
                           self.x.log("stopped-bus.log").strip().splitlines()[:1])[0]
        os.kill(daemon.pid, signal.SIGSTOP)
        self.addCleanup(daemon.kill)
        return address

    def titled(self, title):
        return [w for w in self.x.named_windows() if w.name == title and self.x.viewable(w.id)]

    def message_box(self):
        """The one box of the program's title on screen, read over AT-SPI: its text."""
        box = self.a11y.wait_window(self.app.a11y, "Vornell v2.1")
        return [t for t in self.a11y.texts(box) if t]

    def test_nothing_can_end_the_session(self):
        dead = os.path.join(self.x.tmp, "no-system-bus")
        env = dict(self.session_env(), DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + dead)
        self.start_vornell(env)
        for button, title, text in (
                ("Exit Windows", "Exit Windows?", "Vornell could not end the session."),
                ("Restart Windows", "Restart Windows?", "Vornell could not restart the computer.")):
            with self.subTest(button):
                self.press_and_answer_yes(button, title)
                self.assertEqual(self.message_box(), [text])
                ok = self.a11y.find(self.a11y.wait_window(self.app.a11y, "Vornell v2.1"),
                                    "push button", "OK")
                self.x.click(*self.a11y.centre_of(ok))
                wait_for("the message to go", lambda: not self.titled("Vornell v2.1"))
                self.assertTrue(self.app.running())
                self.app.wait_only_gauge()
        self.assertEqual(self.new_logind_calls(), [])
        self.assert_settings_kept()

    def test_stopped_session_bus(self):
        env = dict(self.session_env(), DBUS_SESSION_BUS_ADDRESS=self.stopped_bus())
        self.app = Vornell(self.x, "[Options]\nShowDateAndTime=0\n", env=env)
        # Far less than the 25 s a single call to the bus would wait, or the whole stop.
        self.app.gauge_window = wait_for("the strip", lambda: self.app.window(
            "Vornell", dialog=False), timeout=8)
        self.settings = self.app.settings()
        self.press_by_place_and_answer_yes("X", "Exit Windows?")
        # A session manager may be behind the stopped bus: logind is not asked to end the
        # session under it, and the user is told.
        wait_for("the message", lambda: self.titled("Vornell v2.1"))
        self.x.key("Return")
        wait_for("the message to go", lambda: not self.titled("Vornell v2.1"))
        # The strip still answers: a click on a gauge opens the panel.
        g = self.x.geometry(self.app.gauge_window.id)
        self.x.click(g.x + px(1335 // 2), g.y + px(255 // 2))
        self.app.wait_window("Vornell", dialog=True)
        self.assertTrue(self.app.running())
        self.assertEqual(self.new_logind_calls(), [])
        self.assert_settings_kept()


class UnderGnomesName(Sessions):
    """A session manager that takes GNOME's session-manager name: "X" logs out through it, "R"
    reboots through it without a question of its own.

    at-spi-bus-launcher ends with the first session it sees end under that name: these cases
    read nothing over AT-SPI, and run last."""

    program = None
    # The window manager the session brings, and the name it gives itself.
    wm = ("marco", "Metacity")
    tools = ()

    def setUp(self):
        for name in (self.program, self.wm[0], *self.tools):
            if not shutil.which(name):
                self.skipTest(f"{name} missing (scripts/deps.sh test)")
        super().setUp()

    def manager_env(self, env):
        """What the manager itself runs with; env is Vornell's."""
        # Its programs stay off the accessibility bus: one killed with the session would stay
        # listed there.
        return dict(env, NO_AT_BRIDGE="1")

    def argv(self):
        return [self.program]

    def start_session(self):
        settings = os.path.join(self.config, "glib-2.0", "settings")
        os.makedirs(settings)
        # Read by every program of the session through GSETTINGS_BACKEND=keyfile.
        with open(os.path.join(settings, "keyfile"), "w", encoding="utf-8") as f:
            f.write(self.SETTINGS)
        address = self.tell_address()
        env = self.session_env()
        env["GSETTINGS_BACKEND"] = "keyfile"
        self.start_manager(self.argv(), self.manager_env(env))
        env["SESSION_MANAGER"] = address(self.program)
        wait_for(f"{self.wm[0]} to manage the screen", lambda: self.x.wm_name() == self.wm[1],
                 timeout=20)
        self.start_vornell(env, a11y=False)

    def test_x_logs_out_promptly(self):
        self.start_session()
        answered = self.press_by_place_and_answer_yes("X", "Exit Windows?")
        took = self.wait_manager_end(answered)
        self.assertLess(took, PROMPT, f"{self.program} took {took:.2f} s to end")
        self.assertEqual(self.app.wait_exit(), 0, "Vornell did not end cleanly")
        self.assertEqual(self.new_logind_calls(), [])
        self.assert_settings_kept()

    def test_r_restarts_through_the_manager(self):
        self.start_session()
        answered = self.press_by_place_and_answer_yes("R", "Restart Windows?")
        # The manager ends the session, then asks logind; cinnamon-session asks again until
        # the machine goes down, which the mock's never does.
        wait_for("the manager to ask for the reboot", self.new_logind_calls, timeout=10)
        took = time.monotonic() - answered
        self.assertLess(took, PROMPT, f"{self.program} took {took:.2f} s to ask for it")
        self.assertEqual(set(self.new_logind_calls()), {f"Reboot True by {self.program[:15]}"})
        self.assertEqual(self.app.wait_exit(), 0, "Vornell did not end cleanly")
        self.assert_settings_kept()

    def test_terminated_manager_ends_vornell_cleanly(self):
        self.start_session()
        self.terminate_manager()
        self.assertEqual(self.app.wait_exit(), 0, "Vornell did not end cleanly")
        self.assert_settings_kept()


class Mate(UnderGnomesName):
    """mate-session with MATE's own window manager, marco, as its one required component (no
    panel, file manager or dock). It has no Reboot: RequestReboot ends the session and
    reboots."""

    program = "mate-session"
    SETTINGS = ("[org/mate/desktop/session]\nrequired-components-list=['windowmanager']\n"
                "[org/mate/desktop/session/required-components]\nwindowmanager='marco'\n"
                "[org/mate/marco/general]\ncompositing-manager=false\n")


class Cinnamon(UnderGnomesName):
    """cinnamon-session on a session of the test's own whose one required component is marco
    (Cinnamon's own shell and window manager are not needed to end the session). Its Reboot
    asks a second question that never times out; RequestReboot does not."""

    program = "cinnamon-session"
    # It needs the settings daemon's schemas (cinnamon-settings-daemon) to start.
    tools = ("glib-compile-schemas",)
    SETTINGS = "[org/mate/marco/general]\ncompositing-manager=false\n"

    # What cinnamon-session reads of Cinnamon's sounds when the session ends; the schema comes
    # with Cinnamon's shell, which ending the session does not need.
    SOUNDS_SCHEMA = """<schemalist>
  <schema id="org.cinnamon.sounds" path="/org/cinnamon/sounds/">
    <key name="logout-enabled" type="b"><default>false</default></key>
    <key name="logout-file" type="s"><default>''</default></key>
  </schema>
</schemalist>
"""

    def manager_env(self, env):
        schemas = os.path.join(self.home, "schemas")
        os.makedirs(schemas)
        with open(os.path.join(schemas, "org.cinnamon.sounds.gschema.xml"), "w",
                  encoding="utf-8") as f:
            f.write(self.SOUNDS_SCHEMA)
        subprocess.run(["glib-compile-schemas", schemas], check=True, timeout=30)
        # In addition to the installed schemas.
        return dict(super().manager_env(env), GSETTINGS_SCHEMA_DIR=schemas)

    def argv(self):
        sessions = os.path.join(self.config, "cinnamon-session", "sessions")
        os.makedirs(sessions)
        with open(os.path.join(sessions, "vornell.session"), "w", encoding="utf-8") as f:
            f.write("[Cinnamon Session]\nName=Vornell's test\nRequiredComponents=marco;\n")
        return [self.program, "--session=vornell"]


class Lxqt(Sessions):
    def start_lxqt(self):
        os.makedirs(os.path.join(self.config, "lxqt"))
        with open(os.path.join(self.config, "lxqt", "session.conf"), "w",
                  encoding="utf-8") as f:
            f.write("[General]\nwindow_manager=openbox\nleave_confirmation=false\n")
        env = self.session_env()
        self.start_manager(["lxqt-session"], env)
        wait_for("lxqt-session on the bus", lambda: self.manager.poll() is None and
                 self.x._bus_has_name("org.lxqt.session"), timeout=20)
        wait_for("openbox to manage the screen", lambda: self.x.wm_name() == "Openbox",
                 timeout=20)
        self.start_vornell(env)

    def test_x_logs_out_promptly(self):
        self.start_lxqt()
        answered = self.press_and_answer_yes("Exit Windows", "Exit Windows?")
        took = self.wait_manager_end(answered)
        self.assertLess(took, PROMPT, f"lxqt-session took {took:.2f} s to end")
        self.assertEqual(self.new_logind_calls(), [])
        self.assert_settings_kept()

    def test_r_restarts_through_lxqt(self):
        self.start_lxqt()
        answered = self.press_and_answer_yes("Restart Windows", "Restart Windows?")
        took = self.wait_manager_end(answered)
        self.assertLess(took, PROMPT, f"lxqt-session took {took:.2f} s to end")
        self.assertEqual(self.new_logind_calls(), ["Reboot True by lxqt-session"])
        self.assert_settings_kept()


def load_tests(loader, tests, pattern):  # pylint: disable=unused-argument
    """Every class, those under GNOME's name last (see UnderGnomesName)."""
    classes = sorted((c for c in globals().values() if isinstance(c, type) and
                      issubclass(c, Sessions) and c not in (Sessions, UnderGnomesName)),
                     key=lambda c: (issubclass(c, UnderGnomesName), c.__name__))
    return unittest.TestSuite(loader.loadTestsFromTestCase(c) for c in classes)


if __name__ == "__main__":
    unittest.main(verbosity=2, warnings="ignore")
