#!/usr/bin/env bash
# Runs one peer delta tool over every file of NEW that differs from OLD, as a patch maker would
# for a folder: build writes one patch per file under PATCHES, apply rebuilds each into OUT. A file only in NEW is made from a one-byte file
# (bsdiff cannot read an empty one). Used by bench/compact_vs_peers.sh.
# usage: peer_patch.sh build|apply TOOL OLD NEW PATCHES [OUT]
# TOOL: zstd3, zstd19, zstd22 (zstd --patch-from --long=31 at -3, -19, --ultra -22), xdelta3, bsdiff
set -euo pipefail
mode=$1 tool=$2 old=$3 new=$4 patches=$5 out=${6:-}
# Absolute: the loop below runs inside NEW, where a relative PATCHES would write into NEW.
old=$(realpath -m "$old") new=$(realpath -m "$new") patches=$(realpath -m "$patches")
[ -z "$out" ] || out=$(realpath -m "$out")
empty=$patches/.empty
mkdir -p "$patches"
printf '\0' >"$empty"
cd "$new"
find . -type f | sed 's|^\./||' | sort | while IFS= read -r f; do
  src=$old/$f
  [ -f "$src" ] || src=$empty
  if [ "$mode" = build ]; then
    cmp -s "$src" "$f" && continue
    p=$patches/$f.patch
    mkdir -p "$(dirname "$p")"
    case $tool in
      zstd3) zstd -q -f -3 --long=31 --patch-from="$src" "$f" -o "$p" ;;
      zstd19) zstd -q -f -19 --long=31 --patch-from="$src" "$f" -o "$p" ;;
      zstd22) zstd -q -f --ultra -22 --long=31 --patch-from="$src" "$f" -o "$p" ;;
      xdelta3) xdelta3 -9 -f -e -s "$src" "$f" "$p" ;;
      bsdiff) bsdiff "$src" "$f" "$p" ;;
    esac
  else
    p=$patches/$f.patch
    [ -f "$p" ] || continue
    o=$out/$f
    mkdir -p "$(dirname "$o")"
    case $tool in
      zstd*) zstd -q -f -d --long=31 --patch-from="$src" "$p" -o "$o" ;;
      xdelta3) xdelta3 -d -f -s "$src" "$p" "$o" ;;
      bsdiff) bspatch "$src" "$o" "$p" ;;
    esac
  fi
done
