# The Debian package: `cpack --preset release` after the release build, or scripts/package.sh.
# It holds what `cmake --install --prefix /usr` puts down, stripped.
set(VORNELL_PACKAGE_MAINTAINER "the Vornell developers <vornell@vornell.invalid>" CACHE STRING
  "The package's Maintainer field (the project has no mail address; .invalid never delivers)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Vornell developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "gauge strip for free memory and processor, with a clock and alarms")
set(CPACK_PACKAGE_DESCRIPTION
"Vornell keeps a small borderless strip at the edge of the screen that shows,
refreshed every second, how much memory and processor time is free, as red,
yellow or green fill bars. Under them it can show the time and date.

It fires four daily alarms with their messages, chimes at the start of every
hour, can stay above all other windows, and has buttons that end the desktop
session or restart the computer after a question.")
set(CPACK_STRIP_FILES ON)
# Installed with DESTDIR, so the menu entry names /usr/bin/vornell, not the staging tree.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORNELL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps adds the libraries the program links; these it cannot see: the font asked for
# by name, and the beep's libcanberra, its sound-server backend and sound theme (loaded with
# dlopen at the first beep).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-liberation2, libcanberra0, libcanberra-pulse, sound-theme-freedesktop")
# Wayland without XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
