#!/usr/bin/env bash
# File by file over a real release pair: the compact delta payload of every changed or new
# file (bench/compact_file_bench, the encoder and decoder alone, without the package around
# it) against bsdiff, xdelta3 -9 and zstd --patch-from --long=31 at -3, -19 and --ultra -22
# (for a new file: the same tools without a source). Prints per file the sizes, the compact
# payload over the smallest peer, and build and decode seconds against zstd -3's; the peers'
# sizes are kept in CACHE (default: beside the pair) and not run again.
# usage: bench/compact_file_peers.sh OLD_DIR NEW_DIR [COMPACT_FILE_BENCH] [MIN_BYTES]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
old=$(realpath "$1")
new=$(realpath "$2")
tool=$(realpath "${3:-$here/../build/bench/compact_file_bench}")
min=${4:-4096}
cache=${CACHE:-$new.peers}
mkdir -p "$cache"
for t in bsdiff xdelta3 zstd; do command -v $t >/dev/null || { echo "$t missing" >&2; exit 2; }; done

secs() { /usr/bin/time -f %e -o "$1" "${@:2}" >/dev/null 2>&1; }

printf '%-44s %11s %11s %11s %11s %11s %11s %11s %6s %6s %6s\n' file new compact bsdiff xdelta3 zstd-3 zstd-19 zstd-22 ratio build dec
total_compact=0
total_best=0
while IFS= read -r -d '' f; do
  rel=${f#"$new"/}
  [ -L "$f" ] && continue
  size=$(stat -c %s "$f")
  [ "$size" -ge "$min" ] || continue
  o=$old/$rel
  if [ -f "$o" ] && cmp -s "$o" "$f"; then continue; fi
  [ -f "$o" ] || o=/dev/null
  key=$cache/$(printf '%s' "$rel" | tr '/' '%')
  if [ ! -s "$key.peers" ]; then
    tmp=$(mktemp -d)
    if [ "$o" = /dev/null ]; then
      bs=$(cat "$f" | bzip2 -9 | wc -c)  # bsdiff of a new file is its bzip2
      xdelta3 -9 -f -e "$f" "$tmp/x" && xd=$(stat -c %s "$tmp/x")
      secs "$tmp/t3" zstd -q -f -3 --long=31 "$f" -o "$tmp/z3"
      zstd -q -f -19 --long=31 "$f" -o "$tmp/z19"
      zstd -q -f --ultra -22 --long=31 "$f" -o "$tmp/z22"
    else
      if [ "$size" -le $((256 << 20)) ]; then bsdiff "$o" "$f" "$tmp/b" && bs=$(stat -c %s "$tmp/b"); else bs=0; fi
      xdelta3 -9 -f -e -s "$o" "$f" "$tmp/x" 2>/dev/null && xd=$(stat -c %s "$tmp/x")
      secs "$tmp/t3" zstd -q -f -3 --long=31 --patch-from="$o" "$f" -o "$tmp/z3"
      zstd -q -f -19 --long=31 --patch-from="$o" "$f" -o "$tmp/z19" 2>/dev/null
      zstd -q -f --ultra -22 --long=31 --patch-from="$o" "$f" -o "$tmp/z22" 2>/dev/null
    fi
    if [ "$o" = /dev/null ]; then
      secs "$tmp/td" zstd -q -d -f --long=31 "$tmp/z19" -o "$tmp/out"
    else
      secs "$tmp/td" zstd -q -d -f --long=31 --patch-from="$o" "$tmp/z19" -o "$tmp/out"
    fi
    echo "$bs $xd $(stat -c %s "$tmp/z3") $(stat -c %s "$tmp/z19") $(stat -c %s "$tmp/z22") $(cat "$tmp/t3") $(cat "$tmp/td")" >"$key.peers"
    rm -rf "$tmp"
  fi
  read -r bs xd z3 z19 z22 t3 td <"$key.peers"
  [ "$o" = /dev/null ] && oarg=- || oarg=$o
  read -r cs cenc cdec word s1 s2 s3 < <("$tool" "$oarg" "$f")
  best=$xd
  for p in $bs $z3 $z19 $z22; do [ "$p" -gt 0 ] && [ "$p" -lt "$best" ] && best=$p; done
  total_compact=$((total_compact + cs))
  total_best=$((total_best + best))
  printf '%-44s %11d %11d %11d %11d %11d %11d %11d %6.3f %6.2f %6.2f  %s %s %s %s\n' "$(printf %s "$rel" | tail -c 44)" "$size" "$cs" "$bs" "$xd" "$z3" "$z19" "$z22" \
    "$(echo "$cs / $best" | bc -l)" "$(echo "$cenc / ($t3 + 0.005)" | bc -l)" "$(echo "$cdec / ($td + 0.005)" | bc -l)" "$word" "$s1" "$s2" "$s3"
done < <(find "$new" -type f -print0 | sort -z)
printf 'total compact %d, sum of smallest peers %d, ratio %.4f\n' "$total_compact" "$total_best" "$(echo "$total_compact / $total_best" | bc -l)"
