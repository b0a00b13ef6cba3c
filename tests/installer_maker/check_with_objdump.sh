#!/usr/bin/env bash
# Cross-checks installers made from each test stub with binutils' own PE reader: the
# headers parse without complaint, the resource directory is one whole section, the last
# but for relocations moved behind it, no old resource section stays where none was
# appended, the image size covers the last section, the base relocations read as in the
# stub, and an unstripped stub's symbols still read.
# usage: check_with_objdump.sh DRIVER OBJDUMP STUB_DIR
set -euo pipefail
driver=$1 objdump=$2 stubs=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

hex() { printf '%d' "0x$1"; }
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

for stub in in_place relocs_after unstripped; do
  exe=$work/$stub.exe
  "$driver" "$stubs/$stub.exe" installer "$stubs/package.bin" -o "$exe" \
    --background "$stubs/background.bmp" --credit "www.пример.рф" >/dev/null
  if ! "$objdump" -p "$exe" >"$work/headers" 2>"$work/errors" || [ -s "$work/errors" ]; then
    fail "$stub: objdump -p: $(cat "$work/errors")"
    continue
  fi
  read -r _ _ dir_rva dir_size _ < <(grep -E '^Entry 2 ' "$work/headers")
  read -r _ _ reloc_rva reloc_size _ < <(grep -E '^Entry 5 ' "$work/headers")
  image_base=$(awk '$1 == "ImageBase" {print $2}' "$work/headers")
  image_size=$(awk '$1 == "SizeOfImage" {print $2}' "$work/headers")
  alignment=$(awk '$1 == "SectionAlignment" {print $2}' "$work/headers")
  "$objdump" -h "$exe" >"$work/sections"
  "$objdump" -h "$stubs/$stub.exe" >"$work/stub_sections"
  "$objdump" -p "$stubs/$stub.exe" >"$work/stub_headers"
  read -r _ _ _ stub_reloc_size _ < <(grep -E '^Entry 5 ' "$work/stub_headers")
  relocs() { grep -E '^(Virtual Address:|[[:space:]]+reloc )' "$1" || true; }
  cmp -s <(relocs "$work/headers") <(relocs "$work/stub_headers") || fail "$stub: base relocations read differently"
  grep -E '^ +[0-9]+ ' "$work/sections" >"$work/table"
  base=$(hex "$image_base")
  # name, RVA and size of every section
  while read -r _ name size vma _; do
    echo "$name $(($(hex "$vma") - base)) $(hex "$size")"
  done <"$work/table" >"$work/rvas"
  res_name='' res_size=0
  read -r res_name _ res_size < <(awk -v rva="$(hex "$dir_rva")" '$2 == rva' "$work/rvas") || true
  [ "$res_name" = .rsrc ] || fail "$stub: no .rsrc section starts at the resource directory $dir_rva"
  [ "$(hex "$dir_size")" -eq "$res_size" ] || fail "$stub: resource size $dir_size, section $res_size"
  read -r last_name last_rva last_size < <(tail -1 "$work/rvas")
  if [ "$stub" = relocs_after ]; then
    [ "$last_name" = .reloc ] || fail "$stub: last section is $last_name, not .reloc"
    [ "$(hex "$reloc_rva")" -eq "$last_rva" ] || fail "$stub: relocation directory at $reloc_rva, .reloc at $last_rva"
    [ "$reloc_size" = "$stub_reloc_size" ] || fail "$stub: relocation directory $reloc_size bytes, $stub_reloc_size before"
    [ "$(tail -2 "$work/rvas" | head -1 | cut -d' ' -f1)" = .rsrc ] || fail "$stub: .rsrc is not just before .reloc"
  else
    [ "$last_name" = .rsrc ] || fail "$stub: last section is $last_name, not .rsrc"
  fi
  stub_count=$(grep -cE '^ +[0-9]+ ' "$work/stub_sections")
  count=$(wc -l <"$work/rvas")
  expected_count=$stub_count
  if [ "$stub" = unstripped ]; then expected_count=$((stub_count + 1)); fi
  [ "$count" -eq "$expected_count" ] || fail "$stub: $count sections, expected $expected_count"
  if [ "$stub" != unstripped ] && [ "$(grep -c '^\.rsrc ' "$work/rvas")" -ne 1 ]; then
    fail "$stub: an old resource section is left behind"
  fi
  end=$((last_rva + last_size))
  a=$(hex "$alignment")
  [ "$(hex "$image_size")" -eq $(((end + a - 1) / a * a)) ] || fail "$stub: SizeOfImage $image_size, expected end $end"
  if [ "$stub" = unstripped ]; then
    "$objdump" -t "$exe" >"$work/symbols" 2>"$work/errors" || fail "$stub: objdump -t failed"
    grep -q 'crtexe.c' "$work/symbols" || fail "$stub: symbol table lost"
    if [ -s "$work/errors" ]; then fail "$stub: objdump -t: $(cat "$work/errors")"; fi
    grep -q '\.debug_info' "$work/sections" || fail "$stub: debug section names lost"
  fi
  echo "ok $stub: resources at $dir_rva, $dir_size bytes; relocations at $reloc_rva; $count sections;" \
    "SizeOfImage $image_size"
done
exit $((failures > 0))
