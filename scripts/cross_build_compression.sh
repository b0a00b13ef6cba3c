#!/usr/bin/env bash
# Cross-builds liblzma, libbz2 and libzstd (static) for the MinGW targets from Debian's xz-utils,
# bzip2 and libzstd source packages into /opt/orvpatch-deps/<triple>; a library already built
# is skipped.
set -euo pipefail

prefix_root=${ORV_DEPS_ROOT:-/opt/orvpatch-deps}
triples=("$@")
[ "${#triples[@]}" -gt 0 ] || triples=(i686-w64-mingw32 x86_64-w64-mingw32)

jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# source PACKAGE: unpacks Debian's source package into $work and prints its folder; a source
# index missing (deb-src just enabled) is fetched once.
source_of() {
  (cd "$work" && { apt-get source -q "$1" >/dev/null 2>&1 ||
    { "${sudo_cmd[@]}" apt-get update -q >/dev/null && apt-get source -q "$1" >/dev/null; }; }) || return 1
  find "$work" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n 1
}

todo=()
for t in "${triples[@]}"; do
  [ -f "$prefix_root/$t/lib/libbz2.a" ] && [ -f "$prefix_root/$t/include/bzlib.h" ] || todo+=("$t")
done
if [ "${#todo[@]}" -gt 0 ]; then
  src=$(source_of bzip2)
  [ -n "$src" ] || { echo "cross_build_compression.sh: apt-get source bzip2 gave no source folder" >&2; exit 1; }
  for t in "${todo[@]}"; do
    echo "cross-building libbz2 for $t" >&2
    build="$work/bzip2-$t"
    cp -a "$src" "$build"
    make -C "$build" -j"$jobs" libbz2.a CC="$t-gcc" AR="$t-ar" RANLIB="$t-ranlib" \
      CFLAGS="-O2 -D_FILE_OFFSET_BITS=64" >/dev/null
    "${sudo_cmd[@]}" install -D -m 644 "$build/libbz2.a" "$prefix_root/$t/lib/libbz2.a"
    "${sudo_cmd[@]}" install -D -m 644 "$build/bzlib.h" "$prefix_root/$t/include/bzlib.h"
  done
fi

todo=()
for t in "${triples[@]}"; do
  [ -f "$prefix_root/$t/lib/libzstd.a" ] && [ -f "$prefix_root/$t/include/zstd.h" ] || todo+=("$t")
done
if [ "${#todo[@]}" -gt 0 ]; then
  src=$(source_of libzstd)
  [ -n "$src" ] || { echo "cross_build_compression.sh: apt-get source libzstd gave no source folder" >&2; exit 1; }
  for t in "${todo[@]}"; do
    echo "cross-building libzstd for $t" >&2
    build="$work/zstd-$t"
    cp -a "$src" "$build"
    # With its threads (Windows' own on MinGW): orvpatch compresses a large file's streams on
    # every core; the installer decodes on one thread and links none of that code.
    make -C "$build/lib" -j"$jobs" libzstd.a-mt CC="$t-gcc" AR="$t-ar" RANLIB="$t-ranlib" \
      ZSTD_LEGACY_SUPPORT=0 CFLAGS="-O2" >/dev/null
    "${sudo_cmd[@]}" install -D -m 644 "$build/lib/libzstd.a" "$prefix_root/$t/lib/libzstd.a"
    for h in zstd.h zstd_errors.h zdict.h; do
      "${sudo_cmd[@]}" install -D -m 644 "$build/lib/$h" "$prefix_root/$t/include/$h"
    done
  done
fi

todo=()
for t in "${triples[@]}"; do
  [ -f "$prefix_root/$t/lib/liblzma.a" ] && [ -f "$prefix_root/$t/include/lzma.h" ] || todo+=("$t")
done
[ "${#todo[@]}" -gt 0 ] || exit 0
src=$(source_of xz-utils)
[ -n "$src" ] || { echo "cross_build_compression.sh: apt-get source xz-utils gave no source folder" >&2; exit 1; }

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
    make -j"$jobs" -C src/liblzma >/dev/null &&
    "${sudo_cmd[@]}" make -C src/liblzma install >/dev/null)
done
