#!/usr/bin/env bash
# Regenerates the fuzz seed corpora from a native build: packages from the package writer
# and one from `orvpatch build`. Usage: tests/fuzz/make_seeds.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:?usage: make_seeds.sh BUILD_DIR}")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target fuzz_seed_packages orvpatch
"$build/tests/fuzz/fuzz_seed_packages" "$work"
"$build/tools/orvpatch/orvpatch" build "$work/old" "$work/new" -o "$work/valid/built-by-orvpatch" \
  --title "Seed patch" --reg-key 'SOFTWARE\Quorvel\Game' --reg-value Path --quiet
# Compact: its small entries stored together in a group.
"$build/tools/orvpatch/orvpatch" build "$work/old" "$work/new" -o "$work/valid/built-by-orvpatch-groups" \
  --title "Seed patch" --reg-key 'SOFTWARE\Quorvel\Game' --reg-value Path --quiet --compact
# A second old version (another readme) for a package of several versions, with repair.
cp -r "$work/old" "$work/older"
printf 'the readme of an older version\r\n' >"$work/older/readme.txt"
"$build/tools/orvpatch/orvpatch" build "$work/old" "$work/older" "$work/new" -o "$work/valid/built-by-orvpatch-versions" \
  --title "Seed patch" --reg-key 'SOFTWARE\Quorvel\Game' --reg-value Path --quiet --compact --repair

for target in package_reader patch_run; do
  mkdir -p "$here/corpus/$target"
  cp "$work"/valid/* "$here/corpus/$target/"
done
cp "$work"/hostile/* "$here/corpus/package_reader/"
echo "seeds written to $here/corpus"
