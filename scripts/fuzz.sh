#!/usr/bin/env bash
# A bounded fuzzing session: builds the fuzz targets with clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer in build-E-fuzz, and runs each target for SECONDS (default 60)
# from the committed corpus. Inputs that break a target are copied into its corpus as
# regression cases (tests/fuzz/corpus/TARGET/regression-*), which then run with the tests.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-E-fuzz
jobs=$(nproc)

CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_SANITIZE=ON -DORV_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target package_reader_fuzz patch_run_fuzz delta_decoder_fuzz

status=0
for target in package_reader patch_run delta_decoder; do
  corpus=tests/fuzz/corpus/$target
  work=$build/fuzz-work/$target
  findings=$build/fuzz-findings/$target
  rm -rf "$work" "$findings"
  mkdir -p "$work" "$findings"
  echo "== $target: ${seconds} s"
  # New coverage goes to the work corpus; the committed one is only read.
  set +e
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/tests/fuzz/${target}_fuzz" "$work" "$corpus" \
      -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" -print_final_stats=1 2>"$build/fuzz-$target.log"
  code=$?
  set -e
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb|stat::new_units_added)' \
    "$build/fuzz-$target.log" || true
  echo "   corpus grown to $(ls "$work" | wc -l) inputs (committed: $(ls "$corpus" | wc -l))"
  for finding in "$findings"/*; do
    [ -e "$finding" ] || continue
    name=regression-$(sha1sum "$finding" | cut -c1-16)
    cp "$finding" "$corpus/$name"
    echo "   FINDING: $finding -> $corpus/$name"
    status=1
  done
  if [ "$code" -ne 0 ] && [ "$status" -eq 0 ]; then
    echo "   $target stopped with code $code; see $build/fuzz-$target.log"
    status=1
  fi
done
exit "$status"
