#!/usr/bin/env bash
# Cross-builds liblzma (static) for the MinGW targets from Debian's xz-utils source package
# into /opt/orvpatch-deps/<triple>; a target already built is skipped.
set -euo pipefail

prefix_root=${ORV_DEPS_ROOT:-/opt/orvpatch-deps}
triples=("$@")
[ "${#triples[@]}" -gt 0 ] || triples=(i686-w64-mingw32 x86_64-w64-mingw32)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

todo=()
for t in "${triples[@]}"; do
  [ -f "$prefix_root/$t/lib/liblzma.a" ] && [ -f "$prefix_root/$t/include/lzma.h" ] || todo+=("$t")
done
[ "${#todo[@]}" -gt 0 ] || exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A source index missing (deb-src just enabled) is fetched once.
(cd "$work" && { apt-get source -q xz-utils >/dev/null 2>&1 ||
  { "${sudo_cmd[@]}" apt-get update -q >/dev/null && apt-get source -q xz-utils >/dev/null; }; })
src=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'xz-utils-*' | head -n 1)
[ -n "$src" ] || { echo "cross_build_lzma.sh: apt-get source xz-utils gave no source folder" >&2; exit 1; }

for t in "${todo[@]}"; do
  echo "cross-building liblzma for $t" >&2
  build="$work/build-$t"
  mkdir -p "$build"
  # MinGW defines _M_X64, so liblzma takes its MSVC path there, which needs intrin.h (no
  # assembler files on that target; the i686 build has some, which must not get it).
  cflags="-O2"
  [ "$t" != x86_64-w64-mingw32 ] || cflags="-O2 -include intrin.h"
  # Threads off: the installer decodes on one thread and orvpatch runs its own threads.
  (cd "$build" && "$src/configure" --host="$t" --prefix="$prefix_root/$t" \
      --disable-shared --enable-static --enable-threads=no \
      --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
      --disable-scripts --disable-doc --disable-nls CFLAGS="$cflags" >/dev/null &&
    make -j"$(nproc)" -C src/liblzma >/dev/null &&
    "${sudo_cmd[@]}" make -C src/liblzma install >/dev/null)
done
