#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those that are missing.
# Usage: scripts/deps.sh run|package|test
set -euo pipefail

# libxcb1-dev: the window manager hints are set on the toolkit's own X connection. The beep:
# libcanberra's header to build, the library, its sound-server backend and the sound theme of
# last resort to run.
packages=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev fonts-dejavu-core
          fonts-liberation2 libcanberra-dev libcanberra0 libcanberra-pulse sound-theme-freedesktop)
# The strip's layer surface: libwayland-client and wayland-scanner, and xdg-shell's XML.
packages+=(libwayland-dev wayland-protocols pkg-config)
# A Debian package: dpkg-shlibdeps (dpkg-dev) and file(1), which CPack's DEB generator uses to
# find the program's dependencies.
if [ "${1:-run}" = package ] || [ "${1:-run}" = test ]; then
  packages+=(dpkg-dev file)
fi
if [ "${1:-run}" = test ]; then
  # A private sound server to record the beep from, and a clock set just before the hour.
  packages+=(clang libclang-rt-14-dev xvfb openbox xdotool x11-utils imagemagick dbus
             python3-dbusmock python3-pyatspi at-spi2-core desktop-file-utils appstream
             libbenchmark-dev x11-apps util-linux strace pulseaudio pulseaudio-utils sox faketime
             xfwm4 icewm fluxbox wmctrl x11-xserver-utils libx11-dev libxrandr-dev)
  # GNOME's and MATE's window managers for the desktop tests; marco reads the mouse settings'
  # schema, which comes with MATE's settings daemon.
  packages+=(mutter marco mate-settings-daemon-common)
  # Real session managers for "X" and "R", run only inside the test's own sandbox; xfconf
  # brings xfconf-query, which sets the user's save-on-logout as Xfce's settings do; MATE's and
  # Cinnamon's, both with MATE's window manager from above (cinnamon-settings-daemon for the
  # schemas cinnamon-session reads at its start, glib-compile-schemas for one the test adds).
  packages+=(xfce4-session xfconf lxqt-session mate-session-manager cinnamon-session
             cinnamon-settings-daemon libglib2.0-bin)
  # Wayland: a compositor without layer shell (weston, which runs as root) and the toolkit's
  # Wayland platform.
  packages+=(weston qt6-wayland)
  # A wlroots compositor with XWayland and its bar, and its screenshots.
  packages+=(sway xwayland grim)
  # KWin's Wayland compositor, run from a copy (the container refuses its file capability).
  packages+=(kwin-wayland)
  # The package test: lintian, and man(1) to render the manual page as lintian does.
  packages+=(lintian man-db)
  # The static checks (scripts/lint.sh): clang-tidy, run-clang-tidy (clang-tools), clang-format.
  packages+=(clang-tidy clang-tools clang-format)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
