#!/usr/bin/env bash
# Benchmarks the update kinds on pairs shaped like real updates (bench/make_real_updates.py:
# a localisation package, a kernel's modules under a renamed folder, a renamed and a split
# archive): package size, build and apply time with removal entries (the default), without
# them (--keep-removed, which leaves the files only OLD has), and with --compact, whose
# entries may copy from another old file (renamed, moved, split); one run each; and checks
# that the default and the compact package turn a copy of OLD into exactly NEW.
# usage: bench/update_kinds.sh [ORVPATCH_BINARY] [ARCHIVE_MIB]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
orvpatch=$(realpath "${1:-$here/../build/tools/orvpatch/orvpatch}")
mib=${2:-100}
[ -x "$orvpatch" ] || { echo "orvpatch binary not found at $orvpatch (build it, or pass its path)" >&2; exit 2; }
work=$(mktemp -d /tmp/orvpatch-update-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_real_updates.py" "$work/pairs" "$mib"
texts=(--title Bench --reg-key 'SOFTWARE\Bench' --reg-value Path --quiet)

seconds() { python3 "$here/measure.py" "$work/m" "$@" >/dev/null && cut -d' ' -f1 "$work/m"; }

printf '| pair | files old / new | kind | package KiB | build s | apply s | folder afterwards |\n'
printf '|---|---|---|---|---|---|---|\n'
for pair in localisation modules renamed split; do
  old=$work/pairs/$pair/old
  new=$work/pairs/$pair/new
  files="$(find "$old" -type f | wc -l) / $(find "$new" -type f | wc -l)"
  for kind in removals keep compact; do
    extra=()
    [ "$kind" = keep ] && extra=(--keep-removed)
    [ "$kind" = compact ] && extra=(--compact)
    build=$(seconds "$orvpatch" build "$old" "$new" -o "$work/$pair-$kind.pkg" "${texts[@]}" "${extra[@]}")
    rm -rf "$work/game"
    cp -a "$old" "$work/game"
    apply=$(seconds "$orvpatch" apply "$work/$pair-$kind.pkg" "$work/game" --yes)
    if diff -r "$work/game" "$new" >/dev/null; then result="exactly NEW"; else result="NEW plus $(($(find "$work/game" -type f | wc -l) - $(find "$new" -type f | wc -l))) old files"; fi
    [ "$kind" != keep ] && [ "$result" != "exactly NEW" ] && { echo "$pair ($kind): the package did not give NEW" >&2; exit 1; }
    size=$(awk -v b="$(stat -c %s "$work/$pair-$kind.pkg")" 'BEGIN { printf "%.1f", b / 1024 }')
    case $kind in
      removals) label="with removals" ;;
      keep) label="--keep-removed" ;;
      *) label="--compact" ;;
    esac
    printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$pair" "$files" "$label" "$size" "$build" "$apply" "$result"
  done
done
