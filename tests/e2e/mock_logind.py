"""dbusmock template: python3-dbusmock's logind, whose power and session actions also log who
asked for them, as "CALLER Reboot True by xfce4-session".

A session manager that restarts the machine must be the one that asks logind, not Vornell
behind its back: the caller's name on the bus leads to its process while it waits for the
answer."""

import time

import dbus
import dbus.service
from dbusmock.templates import logind as base

BUS_NAME = base.BUS_NAME
MAIN_OBJ = base.MAIN_OBJ
MAIN_IFACE = base.MAIN_IFACE
SYSTEM_BUS = True

# Each takes one argument: the interactive flag, or a session id.
ACTIONS = (("Reboot", "b"), ("PowerOff", "b"), ("Halt", "b"), ("TerminateSession", "s"),
           ("KillSession", "s"))


def _caller(mock, sender):
    bus = mock.connection
    try:
        pid = int(bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "GetConnectionUnixProcessID", "s",
                                    (sender,), timeout=5))
        with open(f"/proc/{pid}/comm", encoding="utf-8") as f:
            return f.read().strip()
    except (dbus.exceptions.DBusException, OSError, ValueError):
        return "?"


def _action(name):
    def handler(self, arg, sender=None):
        shown = arg if isinstance(arg, str) else bool(arg)
        self.log(f"CALLER {name} {shown} by {_caller(self, sender)}")
        self.call_log.append((int(time.time()), name, [arg]))
    handler.__name__ = name
    return handler


def load(mock, parameters):
    base.load(mock, parameters)
    for name, signature in ACTIONS:
        method = dbus.service.method(MAIN_IFACE, in_signature=signature, out_signature="",
                                     sender_keyword="sender")(_action(name))
        mock.methods.setdefault(MAIN_IFACE, {})[name] = (signature, "", "", method)
