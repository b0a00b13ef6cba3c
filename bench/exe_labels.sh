#!/usr/bin/env bash
# Labelled references on real executables: every x86 or x64 PE and ELF file that differs
# between the old and new tree of the corpus's pairs, each built alone with `orvpatch build
# --compact` (and, when BASE is given, with an orvpatch built before labels) against bsdiff,
# xdelta3 -9, zstd -19 and zstd --ultra -22 (--long=31 --patch-from); build time and peak
# memory against zstd -3 --long=31 --patch-from, apply time against the classic package's apply.
# Prints one line per file (sizes in bytes, the compact package's without its fixed header;
# size: compact / smallest peer; build seconds, as a
# multiple of zstd -3 and its peak MiB; apply seconds of the compact, classic and older package)
# and the median and worst ratio to the smallest peer.
# usage: bench/exe_labels.sh ORVPATCH [PAIR...]   (default: every pair of /work/corpus/pairs.tsv)
#        BASE=/path/to/older/orvpatch for the "before" column; CORPUS=dir for another corpus;
#        PEER_CACHE=dir keeps the peers' sizes and zstd -3's time per file for the next run.
set -euo pipefail
orvpatch=$(realpath "${1:?usage: exe_labels.sh ORVPATCH [PAIR...]}")
shift
corpus=${CORPUS:-/work/corpus}
base=${BASE:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# seconds and peak KiB of a command, its output discarded
timed() {
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; return 1; }
  end=$(date +%s.%N)
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }') $(cat "$work/time")"
}
is_image() {
  local magic
  magic=$(head -c 4 "$1" | od -An -tx1 | tr -d ' \n')
  [[ $magic == 4d5a* || $magic == 7f454c46 ]]
}
package() {  # orvpatch, old file, new file, out, extra option
  rm -rf "$work/o" "$work/n"
  mkdir -p "$work/o" "$work/n"
  cp "$2" "$work/o/f"
  cp "$3" "$work/n/f"
  timed "$1" build "$work/o" "$work/n" -o "$4" --title t --reg-key k --reg-value v --quiet ${5:-}
}
payload() {  # a package's payload bytes (without its title, registry strings and entry header)
  "$orvpatch" inspect "$1" --json | grep -o '"payload": [0-9]*' | tail -1 | grep -o '[0-9]*$'
}
applied() {  # orvpatch, package, old file, new file
  rm -rf "$work/g"
  mkdir -p "$work/g"
  cp "$3" "$work/g/f"
  local t
  t=$(timed "$1" apply "$2" "$work/g" --yes)
  cmp -s "$work/g/f" "$4" || { echo "apply gave other bytes for $4" >&2; return 1; }
  echo "$t"
}

pairs=("$@")
if [ ${#pairs[@]} -eq 0 ]; then
  mapfile -t pairs < <(awk -F'\t' 'NR > 1 { print $1 }' "$corpus/pairs.tsv")
fi
printf '%-44s %9s %9s %9s %9s %9s %9s %5s %6s %6s %5s %6s %6s %6s\n' file bytes before compact bsdiff xdelta3 \
  zstd19-22 size build zstd3x MiB apply classic before
ratios=()
for pair in "${pairs[@]}"; do
  old=$corpus/pairs/$pair/old new=$corpus/pairs/$pair/new
  [ -d "$new" ] || continue
  while IFS= read -r f; do
    [ -f "$old/$f" ] || continue
    cmp -s "$old/$f" "$new/$f" && continue
    is_image "$new/$f" && is_image "$old/$f" || continue
    a=$old/$f b=$new/$f
    read -r build_s build_kb < <(package "$orvpatch" "$a" "$b" "$work/compact" --compact)
    compact=$(payload "$work/compact")
    before=- before_s=-
    read -r apply_s _ < <(applied "$orvpatch" "$work/compact" "$a" "$b")
    if [ -n "$base" ]; then
      package "$base" "$a" "$b" "$work/before" --compact >/dev/null
      before=$(payload "$work/before")
      read -r before_s _ < <(applied "$base" "$work/before" "$a" "$b")
    fi
    package "$orvpatch" "$a" "$b" "$work/classic" >/dev/null
    read -r classic_s _ < <(applied "$orvpatch" "$work/classic" "$a" "$b")
    cached=${PEER_CACHE:+$PEER_CACHE/$(echo "$pair/$f" | tr '/' '_')}
    if [ -n "$cached" ] && [ -f "$cached" ]; then
      read -r bs xd z19 z22 z3_s <"$cached"
    else
      bsdiff "$a" "$b" "$work/bs"
      xdelta3 -9 -f -e -s "$a" "$b" "$work/xd"
      zstd -q -f -19 --long=31 --patch-from="$a" "$b" -o "$work/z19"
      zstd -q -f --ultra -22 --long=31 --patch-from="$a" "$b" -o "$work/z22"
      read -r z3_s _ < <(timed zstd -q -f -3 --long=31 --patch-from="$a" "$b" -o "$work/z3")
      bs=$(stat -c %s "$work/bs") xd=$(stat -c %s "$work/xd")
      z19=$(stat -c %s "$work/z19") z22=$(stat -c %s "$work/z22")
      [ -z "$cached" ] || { mkdir -p "$PEER_CACHE"; echo "$bs $xd $z19 $z22 $z3_s" >"$cached"; }
    fi
    zbest=$((z19 < z22 ? z19 : z22))
    peer=$((bs < xd ? bs : xd))
    peer=$((peer < zbest ? peer : zbest))
    ratio=$(awk -v c="$compact" -v p="$peer" 'BEGIN { printf "%.2f", c / p }')
    ratios+=("$ratio")
    printf '%-44s %9s %9s %9s %9s %9s %9s %5s %6.2f %6.1f %5d %6.3f %6.3f %6s\n' "$pair/$f" "$(stat -c %s "$b")" \
      "$before" "$compact" "$bs" "$xd" "$zbest" "$ratio" "$build_s" \
      "$(awk -v b="$build_s" -v z="$z3_s" 'BEGIN { print (z > 0 ? b / z : 0) }')" $((build_kb / 1024)) \
      "$apply_s" "$classic_s" "$before_s"
  done < <(cd "$new" && find . -type f | sed 's|^\./||' | sort)
done
if [ ${#ratios[@]} -gt 0 ]; then
  printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
    m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
    printf "%d files: compact / smallest peer median %.2f, worst %.2f\n", NR, m, r[NR] }'
fi
