#!/usr/bin/env bash
# Builds Vornell with its tests and runs the whole suite, then the sanitizer build's suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake --preset debug >/dev/null
cmake --build --preset debug
ctest --preset debug
# Address and undefined-behaviour sanitizers over everything that runs in-process; the X and
# install checks of the real binary ran above.
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan --label-exclude 'e2e|install|bench|fuzz'
