#!/usr/bin/env bash
# The whole test suite: installs what is needed, builds natively (with the Windows installer
# cross-built), runs every test, then builds and runs the native tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
# The Wine scenarios drive windows and consoles with xdotool, where a machine loaded by the
# parallel run can lose a keystroke's timing: a test that failed gets one more run on its own,
# and the suite fails if it fails again (both runs' output stays in the log).
if ! ctest --test-dir build --output-on-failure -j "$jobs"; then
  echo "test.sh: running the failed tests once more, one at a time" >&2
  ctest --test-dir build --output-on-failure --rerun-failed
fi

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON -DORV_WINDOWS_BUILD=OFF
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE wine
