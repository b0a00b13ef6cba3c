#!/usr/bin/env bash
# A newcomer's build configures without warnings when every tool is present: the native build,
# and the two cross builds it starts (the installer for 32-bit Windows, orvpatch.exe for
# 64-bit Windows), configured with the settings the native build gives them.
# usage: check_build_warnings.sh SOURCE_DIR STUB_EXE
set -euo pipefail
source_dir=$1 stub_exe=${2:-}
if [ -z "$stub_exe" ]; then
  echo "no cross compilers in this build: its warnings say so, as they should"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

configure() {
  local name=$1
  shift
  cmake -S "$source_dir" -B "$work/$name" -Wno-dev "$@" >"$work/$name.log" 2>&1 || { cat "$work/$name.log"; fail "$name: configure failed"; }
  if grep -q 'CMake Warning' "$work/$name.log"; then
    cat "$work/$name.log"
    fail "$name: configure warned"
  fi
  echo "$name: configured without warnings"
}

configure native -DCMAKE_BUILD_TYPE=Release
configure installer -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel
configure windows-tool -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DORV_WINDOWS_TOOL=ON -DORV_HAVE_WINDOWS_BUILD=ON -DORV_STUB_EXE="$stub_exe"
