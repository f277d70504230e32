#!/usr/bin/env bash
# Copies the screenshots the end-to-end tests take to docs/: the panel test's (under openbox)
# to docs/, the desktop test's strip and panel title bar under each window manager to
# docs/screenshots/desktops/.
# Usage: tests/e2e/refresh_docs.sh [build-dir]   (default build/debug)
# With --run, takes them first by running the tests directly, without CMake or ctest.
set -euo pipefail
cd "$(dirname "$0")/../.."

run=0
if [ "${1:-}" = --run ]; then run=1; shift; fi
build=${1:-build/debug}
shots=$build/tests/e2e/artifacts
window_managers=(openbox xfwm4 icewm fluxbox mutter marco)

if [ "$run" = 1 ]; then
  export VORNELL_BINARY=$build/src/vornell VORNELL_E2E_ARTIFACTS=$shots
  export VORNELL_XSPY=$build/tests/e2e/vornell_xspy VORNELL_MONITORS=$build/tests/e2e/vornell_monitors
  /usr/bin/python3 tests/e2e/test_panel.py ControlPanel.test_show_date_and_time_then_on_top
  for wm in "${window_managers[@]}"; do
    /usr/bin/python3 tests/e2e/test_desktops.py --wm="$wm" \
      OnePrimaryScreen.test_strip_placed_in_the_work_area_and_kept_out_of_lists \
      OnePrimaryScreen.test_panel_first_shown_centred_on_the_work_area ||
      echo "(a check failed under $wm; what was shown before it is still taken)" >&2
  done
fi

copy() {
  if [ ! -s "$1" ]; then
    echo "no $1: run ctest -L e2e first, or pass --run" >&2
    exit 1
  fi
  mkdir -p "$(dirname "$2")"
  cp "$1" "$2"
  echo "$2"
}
for image in gauge panel; do
  copy "$shots/openbox/$image.png" "docs/$image.png"
done
for wm in "${window_managers[@]}"; do
  for image in strip panel-title; do
    copy "$shots/$wm/$image.png" "docs/screenshots/desktops/$wm-$image.png"
  done
done
