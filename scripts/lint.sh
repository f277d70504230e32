#!/usr/bin/env bash
# The static checks: clang-format over src/ and tests/, then clang-tidy (.clang-tidy) over src/
# on the compile commands of a configured and built tree (moc's output must be there).
# Fails on a file out of style and on any clang-tidy warning.
# Usage: scripts/lint.sh [BUILD_DIR]   (build/debug unless given)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/debug}
[ -f "$build/compile_commands.json" ] || { echo "lint: no $build/compile_commands.json" >&2; exit 2; }

mapfile -t sources < <(find src tests \( -name '*.cpp' -o -name '*.h' \) | sort)
clang-format --dry-run -Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} files in style"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy -quiet -p "$build" "^$PWD/src/" >"$log" 2>&1 || status=$?
# A functor handed to QTimer::singleShot or QMetaObject::invokeMethod is owned by Qt from then
# on; the analyser loses it inside Qt's header and calls it a leak there. Only those are dropped.
# Headers show through the layers' include roots in the build tree: named by their src/ path.
found=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^[^ :]+:[0-9]+:[0-9]+: (warning|error): ' |
        grep -vE '^/usr/include/[^:]*qt6/.*\[clang-analyzer-cplusplus\.NewDeleteLeaks\]$' |
        sed -E "s|^$PWD/build/[^/]+/src/layers/[^/]+/|src/|; s|^$PWD/||" | sort -u || true)
if [ -n "$found" ] || [ "$status" -ne 0 ]; then
  [ -n "$found" ] && echo "$found"
  [ -n "$found" ] || sed 's/\x1b\[[0-9;]*m//g' "$log" | tail -20
  echo "clang-tidy: $(printf '%s' "$found" | grep -c . || true) warnings in src/" >&2
  exit 1
fi
echo "clang-tidy: src/ clean"
