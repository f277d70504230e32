#!/usr/bin/python3
"""Runs a test program against a private dbus-daemon that serves as both session and system bus.

Usage: private_bus.py PROGRAM [ARGS...]

The daemon listens in a fresh temporary directory and starts only the services the program
puts into its own service directory (VORNELL_SERVICE_DIR), so nothing the machine has
installed can start on it. The program is refused unless both bus addresses are
the daemon's own; the daemon and everything the program started are stopped on every exit.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

# Nothing written into the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import private_bus_config  # noqa: E402  pylint: disable=wrong-import-position

# Variables through which a client could find some other bus, or start one.
FOREIGN = ("DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "DBUS_STARTER_ADDRESS",
           "DBUS_STARTER_BUS_TYPE", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_ID",
           "XDG_RUNTIME_DIR")


class Stop(Exception):
    pass


def on_signal(signum, _frame):
    raise Stop(f"signal {signum}")


def start_daemon(workdir):
    busdir = os.path.join(workdir, "bus")
    os.mkdir(busdir, 0o700)
    servicedir = os.path.join(workdir, "services")
    os.mkdir(servicedir, 0o700)
    config = os.path.join(workdir, "bus.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(private_bus_config.config("session", "unix:dir=" + busdir, servicedir))
    # The services it starts inherit its environment: no way to any other bus from there.
    env = {k: v for k, v in os.environ.items() if k not in FOREIGN}
    daemon, address = private_bus_config.start(config, env)
    return daemon, busdir, servicedir, address


def bus_id(address):
    """The id the daemon reports, which lets the program check whom it is talking to."""
    import dbus  # pylint: disable=import-outside-toplevel
    connection = dbus.bus.BusConnection(address)
    try:
        return str(connection.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "GetId", "", (),
                                            timeout=5))
    finally:
        connection.close()


def own_address(address, busdir):
    """True when address names exactly one unix socket inside our own bus directory."""
    if not address.startswith("unix:path=") or ";" in address:
        return False
    path = address[len("unix:path="):].split(",", 1)[0]
    return os.path.dirname(os.path.realpath(path)) == os.path.realpath(busdir) \
        and os.path.exists(path)


def main():
    if len(sys.argv) < 2:
        print("usage: private_bus.py PROGRAM [ARGS...]", file=sys.stderr)
        return 2
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, on_signal)

    workdir = tempfile.mkdtemp(prefix="vornell-dbus-")
    daemon = None
    program = None
    try:
        daemon, busdir, servicedir, address = start_daemon(workdir)
        outer = {os.environ.get(v) for v in ("DBUS_SESSION_BUS_ADDRESS",
                                             "DBUS_SYSTEM_BUS_ADDRESS")} - {None}
        if daemon.poll() is not None or not own_address(address, busdir) or address in outer:
            print(f"private_bus: refusing to run, not a private bus: {address!r}",
                  file=sys.stderr)
            return 2

        env = {k: v for k, v in os.environ.items() if k not in FOREIGN}
        runtime = os.path.join(workdir, "runtime")
        os.mkdir(runtime, 0o700)
        env.update({
            "DBUS_SESSION_BUS_ADDRESS": address,
            "DBUS_SYSTEM_BUS_ADDRESS": address,
            "XDG_RUNTIME_DIR": runtime,
            "VORNELL_PRIVATE_BUS": address,
            "VORNELL_PRIVATE_BUS_ID": bus_id(address),
            "VORNELL_SERVICE_DIR": servicedir,
            "QT_QPA_PLATFORM": "offscreen",
        })
        for name in ("DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"):
            if not own_address(env[name], busdir):
                print(f"private_bus: refusing to run, {name} is not private", file=sys.stderr)
                return 2

        # Own process group, so mocks the program leaves behind can be stopped with it.
        program = subprocess.Popen(sys.argv[1:], env=env, start_new_session=True,
                                   stdin=subprocess.DEVNULL)
        code = program.wait(timeout=100)
        if code < 0:
            print(f"private_bus: test program killed by signal {-code}", file=sys.stderr)
            return 1
        return code
    except subprocess.TimeoutExpired:
        print("private_bus: test program did not finish in time", file=sys.stderr)
        return 1
    except Stop as stop:
        print(f"private_bus: stopped by {stop}", file=sys.stderr)
        return 1
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        if program is not None:
            try:
                os.killpg(program.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            program.wait()
        if daemon is not None:
            daemon.terminate()
            try:
                daemon.wait(timeout=5)
            except subprocess.TimeoutExpired:
                daemon.kill()
                daemon.wait()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
