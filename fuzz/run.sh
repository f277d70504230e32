#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build directory of their own and runs each, at the
# same time, on a fresh copy of the seed corpus. Any finding (crash, broken property, sanitizer
# report, timeout) fails the run; the inputs that found it are kept in <build>/run/*/artifacts.
# Usage: fuzz/run.sh [--compiler clang++] [--build DIR] [--seconds N]
# By hand it builds in build/fuzz of the source tree and runs 60 s; the test suite passes a
# directory inside its own build tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
compiler=clang++
build=$root/build/fuzz
seconds=60
while [ $# -gt 0 ]; do
  case $1 in
    --compiler) compiler=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

targets=(fuzz_profile_lookup fuzz_profile_update)
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -- "${targets[@]}" >/dev/null

run=$build/run
rm -rf "$run"
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$run/$target/corpus" "$run/$target/artifacts"
  cp "$root"/fuzz/corpus/* "$run/$target/corpus/"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=64 \
  UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$run/$target/artifacts/" "$run/$target/corpus" >"$run/$target/log" 2>&1 &
  pids+=($!)
done

failed=0
status=()
for i in "${!pids[@]}"; do
  code=0
  wait "${pids[$i]}" || code=$?
  status+=("$code")
done
total=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  execs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$run/$target/log" |
    tail -n 1)
  if [ "${status[$i]}" -ne 0 ] || [ -z "$execs" ] || [ -n "$(ls -A "$run/$target/artifacts")" ]; then
    failed=1
    echo "$target: FINDING (log: $run/$target/log)"
    tail -n 40 "$run/$target/log"
    ls -A "$run/$target/artifacts"
  else
    echo "$target: $execs execs"
  fi
  total=$((total + ${execs:-0}))
done
echo "execs run: $total"
exit $failed
