#!/usr/bin/env bash
# Builds Vornell and starts it from the build tree (its settings file lives beside the binary).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/src/vornell
