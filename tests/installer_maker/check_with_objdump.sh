#!/usr/bin/env bash
# Cross-checks installers made from each test stub with binutils' own PE reader: the
# headers parse without complaint, the resource directory is the last section, the image
# size covers it, and an unstripped stub's symbols still read.
# usage: check_with_objdump.sh DRIVER OBJDUMP STUB_DIR
set -euo pipefail
driver=$1 objdump=$2 stubs=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

hex() { printf '%d' "0x$1"; }
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

for stub in in_place appended unstripped; do
  exe=$work/$stub.exe
  "$driver" "$stubs/$stub.exe" installer "$stubs/package.bin" -o "$exe" \
    --background "$stubs/background.bmp" --credit "www.пример.рф" >/dev/null
  if ! "$objdump" -p "$exe" >"$work/headers" 2>"$work/errors" || [ -s "$work/errors" ]; then
    fail "$stub: objdump -p: $(cat "$work/errors")"
    continue
  fi
  read -r _ _ dir_rva dir_size _ < <(grep -E '^Entry 2 ' "$work/headers")
  image_base=$(awk '$1 == "ImageBase" {print $2}' "$work/headers")
  image_size=$(awk '$1 == "SizeOfImage" {print $2}' "$work/headers")
  alignment=$(awk '$1 == "SectionAlignment" {print $2}' "$work/headers")
  "$objdump" -h "$exe" >"$work/sections"
  read -r _ last_name last_size last_vma _ < <(grep -E '^ +[0-9]+ ' "$work/sections" | tail -1)
  [ "$last_name" = .rsrc ] || fail "$stub: last section is $last_name, not .rsrc"
  [ "$(hex "$dir_rva")" -eq $(($(hex "$last_vma") - $(hex "$image_base"))) ] ||
    fail "$stub: resource directory at $dir_rva, last section at $last_vma"
  [ "$(hex "$dir_size")" -eq "$(hex "$last_size")" ] || fail "$stub: resource size $dir_size, section $last_size"
  end=$(($(hex "$last_vma") - $(hex "$image_base") + $(hex "$last_size")))
  a=$(hex "$alignment")
  [ "$(hex "$image_size")" -eq $(((end + a - 1) / a * a)) ] || fail "$stub: SizeOfImage $image_size, expected end $end"
  if [ "$stub" = unstripped ]; then
    "$objdump" -t "$exe" >"$work/symbols" 2>"$work/errors" || fail "$stub: objdump -t failed"
    grep -q 'crtexe.c' "$work/symbols" || fail "$stub: symbol table lost"
    if [ -s "$work/errors" ]; then fail "$stub: objdump -t: $(cat "$work/errors")"; fi
    grep -q '\.debug_info' "$work/sections" || fail "$stub: debug section names lost"
  fi
  echo "ok $stub: resources at $dir_rva, $dir_size bytes; SizeOfImage $image_size"
done
exit $((failures > 0))
