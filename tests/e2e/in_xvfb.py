#!/usr/bin/python3
"""Runs a test program on an Xvfb of its own with no window manager, which leaves the root
window's properties to the test; the program's exit status is this script's."""

import subprocess
import sys

from vornell_e2e import XSession

if __name__ == "__main__":
    with XSession(wm=None, a11y=False) as session:
        env = dict(session.env, QT_QPA_PLATFORM="xcb", QT_LOGGING_RULES="qt.qpa.*=false")
        sys.exit(subprocess.run(sys.argv[1:], env=env, stdin=subprocess.DEVNULL).returncode)
