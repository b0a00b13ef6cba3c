#!/usr/bin/env bash
# Release artifacts from a finished build: a Debian package of orvpatch for Linux and, when
# the build cross-built orvpatch.exe, a zip with orvpatch.exe, the README and the publisher's
# guide for Windows.
# usage: package.sh [BUILD_DIR [OUT_DIR [VERSION]]]   (defaults: build, out/release, the tool's --version)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=$(realpath "${1:-$root/build}")
out=${2:-$root/out/release}
mkdir -p "$out"
out=$(realpath "$out")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

linux_tool=$build/tools/orvpatch/orvpatch
[ -x "$linux_tool" ] || { echo "package.sh: $linux_tool is missing; build first (cmake --build $build)" >&2; exit 1; }
# The artifacts carry the version the tool reports ("orvpatch 1.1.0").
version=${3:-$("$linux_tool" --version | awk '{print $2}')}

# Debian package: the tool, its README, the copyright file and the changelog.
arch=$(dpkg --print-architecture)
deb_root=$work/deb
doc=$deb_root/usr/share/doc/orvpatch
install -D -m 0755 "$linux_tool" "$deb_root/usr/bin/orvpatch"
strip --remove-section=.comment --remove-section=.note "$deb_root/usr/bin/orvpatch"
install -D -m 0644 "$root/README.md" "$doc/README.md"
install -D -m 0644 "$root/docs/publishers-guide.md" "$doc/orvpatch.md"
cat >"$doc/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: orvpatch
Upstream-Contact: Quorvel patch tools <patches@example.org>

Files: *
Copyright: 2026 Quorvel patch tools <patches@example.org>
License: all-rights-reserved
 No licence has been stated for orvpatch; all rights are reserved by its authors.
 .
 The Windows installer built into /usr/bin/orvpatch (and into every installer it
 writes) carries bzip2, zstd's decoder and liblzma, linked statically: bzip2 and zstd
 under the terms below, liblzma in the public domain.

COPYRIGHT
# bzip2's own terms, as this system's libbz2 package states them.
awk '/^Files: \*$/ { keep = 1 } keep && /^$/ { exit } keep { sub(/^Files: \*$/, "Files: bzip2 (in the built-in Windows installer)"); print }' \
  /usr/share/doc/libbz2-1.0/copyright >>"$doc/copyright"
grep -q '^License: BSD-variant' "$doc/copyright" || { echo "package.sh: bzip2's terms not found in /usr/share/doc/libbz2-1.0/copyright" >&2; exit 1; }
# zstd's, from its libzstd1 package: its files' paragraph and the licence it names first.
{
  echo
  awk '/^Files: \*$/ { keep = 1 } keep && /^Comment:/ { exit } keep { sub(/^Files: \*$/, "Files: zstd (its decoder, in the built-in Windows installer)"); print }' \
    /usr/share/doc/libzstd1/copyright
  echo
  awk '/^License: BSD-3-clause$/ { keep = 1 } keep && /^$/ { exit } keep { print }' /usr/share/doc/libzstd1/copyright
} >>"$doc/copyright"
grep -q '^License: BSD-3-clause$' "$doc/copyright" || { echo "package.sh: zstd's terms not found in /usr/share/doc/libzstd1/copyright" >&2; exit 1; }
mkdir -p "$deb_root/usr/share/lintian/overrides"
# The bzip2 code lintian finds is the statically linked copy inside the Windows installer,
# which must be one file; the Linux tool itself links the system's libbz2.
echo "orvpatch: embedded-library bzip2 [usr/bin/orvpatch]" >"$deb_root/usr/share/lintian/overrides/orvpatch"
chmod 0644 "$deb_root/usr/share/lintian/overrides/orvpatch"
chmod 0644 "$doc/copyright"
# A Debian changelog, compressed as Debian's tools expect.
cat >"$work/changelog" <<CHANGELOG
orvpatch ($version) unstable; urgency=medium

  * Release $version.

 -- Quorvel patch tools <patches@example.org>  $(date -R -d "@$(stat -c %Y "$linux_tool")")
CHANGELOG
gzip -9 -n -c "$work/changelog" >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"
# Depends: the libraries the binary links, as dpkg-shlibdeps finds them on this system.
mkdir -p "$work/src/debian"
printf 'Source: orvpatch\n\nPackage: orvpatch\nArchitecture: any\n' >"$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O -e "$deb_root/usr/bin/orvpatch" 2>"$work/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p') ||
  { cat "$work/shlibdeps.log" >&2; echo "package.sh: dpkg-shlibdeps failed" >&2; exit 1; }
[ -n "$depends" ] || { cat "$work/shlibdeps.log" >&2; echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
mkdir -p "$deb_root/DEBIAN"
size_kib=$(du -sk "$deb_root/usr" | cut -f1)
cat >"$deb_root/DEBIAN/control" <<CONTROL
Package: orvpatch
Version: $version
Architecture: $arch
Maintainer: Quorvel patch tools <patches@example.org>
Installed-Size: $size_kib
Depends: $depends
Section: utils
Priority: optional
Description: builds patch packages and one-file Windows patch installers
 orvpatch build, inspect, apply and installer: makes a patch package from
 the old and new folders of a game, checks and applies it, and writes the
 Windows installer that carries it. The installer stub is built in; no
 compiler is needed.
CONTROL
deb=$out/orvpatch_${version}_${arch}.deb
dpkg-deb --root-owner-group --build "$deb_root" "$deb" >/dev/null
echo "wrote $deb"

# Windows zip: orvpatch.exe, the README and the publisher's guide (CRLF line ends, for Notepad).
windows_tool=$build/windows64/tools/orvpatch/orvpatch.exe
if [ -f "$windows_tool" ]; then
  mkdir "$work/zip"
  cp "$windows_tool" "$work/zip/orvpatch.exe"
  sed 's/$/\r/' "$root/README.md" >"$work/zip/README.txt"
  sed 's/$/\r/' "$root/docs/publishers-guide.md" >"$work/zip/orvpatch.txt"
  zip_file=$out/orvpatch-${version}-windows-x64.zip
  rm -f "$zip_file"
  (cd "$work/zip" && zip -q -X "$zip_file" orvpatch.exe README.txt orvpatch.txt)
  echo "wrote $zip_file"
else
  echo "package.sh: no orvpatch.exe in $build/windows64 (the x86_64-w64-mingw32 cross build); no Windows zip" >&2
fi
