#!/usr/bin/env bash
# Builds Vornell with its tests and runs the whole suite and the static checks, then the
# sanitizer builds' suites.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake --preset debug >/dev/null
cmake --build --preset debug
ctest --preset debug
# clang-format and clang-tidy, on the debug tree's compile commands.
scripts/lint.sh build/debug
# Address and undefined-behaviour sanitizers over everything that runs in-process; the X and
# install checks of the real binary ran above.
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan --label-exclude 'e2e|install|bench|fuzz'
# The thread sanitizer over the same tests (the preset leaves out the rest): the bell's thread,
# the bus probes off the window's thread.
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan
