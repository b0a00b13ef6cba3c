#!/usr/bin/env bash
# Benchmarks orvpatch build/apply against xdelta3 (-e/-d) and bsdiff/bspatch on one
# generated old/new game folder pair: wall time, peak memory and patch size, as ratios to
# orvpatch. The peers work file by file (neither handles folders), over every file of NEW.
# usage: bench/orvpatch_vs_peers.sh [ORVPATCH_BINARY]   (MIB=200 FILES=40 change the pair)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
orvpatch=${1:-$here/../build/tools/orvpatch/orvpatch}
[ -x "$orvpatch" ] || { echo "orvpatch binary not found at $orvpatch (build it, or pass its path)" >&2; exit 2; }
for tool in xdelta3 bsdiff bspatch python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool missing: run scripts/setup.sh" >&2; exit 2; }
done

work=$(mktemp -d /tmp/orvpatch-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_patch_folders.py" "$work/pair" --mib "${MIB:-200}" --files "${FILES:-40}"
old=$work/pair/old
new=$work/pair/new
printf '\0' >"$work/stub"  # the base of a new file: bsdiff cannot map an empty one
(cd "$new" && find . -type f | sort) >"$work/files"
cat "$old"/*/* "$old"/*/*/* "$new"/*/* "$new"/*/*/* >/dev/null 2>&1 || true  # warm the page cache

# measure NAME PREPARE COMMAND...: runs PREPARE (untimed, e.g. a fresh copy of the game),
# then the command under /usr/bin/time -v, REPEAT times (default 3); keeps the shortest
# wall time and the smallest peak of resident memory.
measure() {
  local name=$1 prepare=$2 run
  shift 2
  for run in $(seq "${REPEAT:-3}"); do
    eval "$prepare"
    sync  # no write-back of earlier runs during this one
    if ! /usr/bin/time -v -o "$work/$name.time" "$@" >"$work/$name.out" 2>&1; then
      echo "$name failed:" >&2
      cat "$work/$name.out" >&2
      exit 1
    fi
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }
                /Maximum resident set size/ { print $2 >"/dev/stderr" }' "$work/$name.time" \
      >>"$work/$name.all-seconds" 2>>"$work/$name.all-kib"
  done
  sort -g "$work/$name.all-seconds" | head -1 >"$work/$name.seconds"
  sort -g "$work/$name.all-kib" | head -1 >"$work/$name.kib"
}

# Per-file peer loops; "$old/$f" missing means a new file, diffed against the stub.
peer_loop='
  set -e
  mode=$1 tool=$2 old=$3 new=$4 patches=$5 out=$6 stub=$7 files=$8
  while IFS= read -r f; do
    base=$old/$f; [ -e "$base" ] || base=$stub
    p=$patches/${f//\//_}
    case $tool-$mode in
      xdelta3-build) xdelta3 -e -f -s "$base" "$new/$f" "$p" ;;
      xdelta3-apply) mkdir -p "$(dirname "$out/$f")"; xdelta3 -d -f -s "$base" "$p" "$out/$f" ;;
      bsdiff-build) bsdiff "$base" "$new/$f" "$p" ;;
      bsdiff-apply) mkdir -p "$(dirname "$out/$f")"; bspatch "$base" "$out/$f" "$p" ;;
    esac
  done <"$files"'

mkdir -p "$work/orvpatch" "$work/xdelta3/patches" "$work/bsdiff/patches"
measure orvpatch-build : "$orvpatch" build "$old" "$new" -o "$work/orvpatch/patch.pkg" --quiet \
  --title "Benchmark" --reg-key "Software\\Bench" --reg-value "Path"
measure orvpatch-apply 'rm -rf "$work/orvpatch/game"; cp -a "$old" "$work/orvpatch/game"' \
  "$orvpatch" apply "$work/orvpatch/patch.pkg" "$work/orvpatch/game"
for tool in xdelta3 bsdiff; do
  measure "$tool-build" : bash -c "$peer_loop" _ build "$tool" "$old" "$new" "$work/$tool/patches" "" "$work/stub" \
    "$work/files"
  measure "$tool-apply" "rm -rf '$work/$tool/game'" bash -c "$peer_loop" _ apply "$tool" "$old" "$new" \
    "$work/$tool/patches" "$work/$tool/game" "$work/stub" "$work/files"
done

# Every tool must have made NEW exactly (orvpatch also keeps files only in OLD: there are none).
for tool in orvpatch xdelta3 bsdiff; do
  diff -r "$new" "$work/$tool/game" >/dev/null || { echo "$tool did not reproduce NEW" >&2; exit 1; }
done

patch_bytes() { if [ "$1" = orvpatch ]; then stat -c %s "$work/orvpatch/patch.pkg"; else du -cb "$work/$1/patches" | tail -1 | cut -f1; fi; }
row() { echo "$1 $(cat "$work/$1-build.seconds") $(cat "$work/$1-build.kib") $(patch_bytes "$1") $(cat "$work/$1-apply.seconds") $(cat "$work/$1-apply.kib")"; }

echo "pair: $(du -sm "$old" | cut -f1) MiB old, $(du -sm "$new" | cut -f1) MiB new, $(wc -l <"$work/files") files in NEW"
{ row orvpatch; row xdelta3; row bsdiff; } | awk '
  function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "n/a" }
  { tool[NR] = $1; bs[NR] = $2; bk[NR] = $3; pb[NR] = $4; as[NR] = $5; ak[NR] = $6 }
  END {
    printf "\n| tool | build s | build peak MiB | patch KiB | apply s | apply peak MiB |\n|---|---|---|---|---|---|\n"
    for (i = 1; i <= NR; i++)
      printf "| %s | %.2f | %.1f | %.1f | %.2f | %.1f |\n", tool[i], bs[i], bk[i] / 1024, pb[i] / 1024, as[i], ak[i] / 1024
    printf "\nRatios to orvpatch (above 1: orvpatch is faster, leaner or smaller):\n\n"
    printf "| tool | build time | build memory | patch size | apply time | apply memory |\n|---|---|---|---|---|---|\n"
    for (i = 2; i <= NR; i++)
      printf "| %s | %s | %s | %s | %s | %s |\n", tool[i], ratio(bs[i], bs[1]), ratio(bk[i], bk[1]), ratio(pb[i], pb[1]),
             ratio(as[i], as[1]), ratio(ak[i], ak[1])
  }'
