#!/usr/bin/env bash
# Copies the screenshots the end-to-end panel test takes (under openbox) to docs/.
# Usage: tests/e2e/refresh_docs.sh [build-dir]   (default build/debug)
# With --run, takes them first by running the test directly, without CMake or ctest.
set -euo pipefail
cd "$(dirname "$0")/../.."

run=0
if [ "${1:-}" = --run ]; then run=1; shift; fi
build=${1:-build/debug}
shots=$build/tests/e2e/artifacts/openbox

if [ "$run" = 1 ]; then
  VORNELL_BINARY=$build/src/vornell VORNELL_E2E_ARTIFACTS=$build/tests/e2e/artifacts \
    /usr/bin/python3 tests/e2e/test_panel.py ControlPanel.test_show_date_and_time_then_on_top
fi
for image in gauge panel; do
  if [ ! -s "$shots/$image.png" ]; then
    echo "no $shots/$image.png: run ctest -L e2e first, or pass --run" >&2
    exit 1
  fi
  cp "$shots/$image.png" "docs/$image.png"
  echo "docs/$image.png"
done
