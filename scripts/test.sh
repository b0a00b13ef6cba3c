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
# parallel run can lose a keystroke's timing: a test that failed gets one more run on its own.
# The suite fails if one fails again; the last lines name every test that needed the second
# run, so that a flaky test shows even when it passed then (both runs' output stays in the log).
second_run=""
second_failed=0
if ! ctest --test-dir build --output-on-failure -j "$jobs"; then
  second_run=$(sed 's/^[0-9]*://' build/Testing/Temporary/LastTestsFailed.log 2>/dev/null || true)
  [ -n "$second_run" ] || second_run="(none-listed-by-ctest)"
  echo "test.sh: running the failed tests once more, one at a time" >&2
  ctest --test-dir build --output-on-failure --rerun-failed || second_failed=1
fi

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON -DORV_WINDOWS_BUILD=OFF
cmake --build build-sanitize -j "$jobs"
sanitize_failed=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE wine || sanitize_failed=1

if [ -n "$second_run" ]; then
  echo "test.sh: these tests failed in the parallel run and were run a second time:"
  printf '  %s\n' $second_run
  if [ "$second_failed" -ne 0 ]; then
    echo "test.sh: FAILED: some of them failed twice (listed in build/Testing/Temporary/LastTestsFailed.log)"
  else
    echo "test.sh: each of them passed its second run"
  fi
else
  echo "test.sh: every test passed in the parallel run; none needed a second run"
fi
if [ "$sanitize_failed" -ne 0 ]; then
  echo "test.sh: FAILED: the sanitizer build's tests (build-sanitize)"
fi
[ "$second_failed" -eq 0 ] && [ "$sanitize_failed" -eq 0 ]
