#!/usr/bin/env bash
# Builds the Debian package from the release build: build/package/vornell_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package
cmake --preset release >/dev/null
cmake --build --preset release
cpack --preset release
