"""A dbus-daemon of the tests' own: its configuration and its start.

Both the D-Bus tests' private bus (private_bus.py) and the session tests' system bus
(tests/e2e/test_sessions.py) are one of these: authentication by uid only, anyone may own any
name and send anything, and the daemon starts no service but those in its own service
directory, if it is given one.
"""

import subprocess
from xml.sax.saxutils import escape

CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{type}</type>
  <listen>{listen}</listen>
  <auth>EXTERNAL</auth>
{servicedir}  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def config(bus_type, listen, servicedir=None):
    """The configuration text: bus_type "session" or "system"; listen a D-Bus address such as
    "unix:dir=/tmp/x" or "unix:path=/run/dbus/system_bus_socket"."""
    services = f"  <servicedir>{escape(servicedir)}</servicedir>\n" if servicedir else ""
    return CONFIG.format(type=bus_type, listen=escape(listen), servicedir=services)


def start(config_path, env):
    """Starts the daemon with the configuration file and the environment given; the process
    and the address it listens on (empty if it could not start)."""
    daemon = subprocess.Popen(
        ["dbus-daemon", "--config-file=" + config_path, "--print-address=1", "--nofork"],
        stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True, env=env)
    return daemon, daemon.stdout.readline().strip()
