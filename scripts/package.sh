#!/usr/bin/env bash
# Release artifacts from a finished build: a Debian package of orvpatch for Linux and, when
# the build cross-built orvpatch.exe, a zip with orvpatch.exe and the README for Windows.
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

# Debian package: the tool, its README and the copyright note.
arch=$(dpkg --print-architecture)
deb_root=$work/deb
install -D -m 0755 "$linux_tool" "$deb_root/usr/bin/orvpatch"
strip "$deb_root/usr/bin/orvpatch"
install -D -m 0644 "$root/README.md" "$deb_root/usr/share/doc/orvpatch/README.md"
install -D -m 0644 "$root/tools/orvpatch/README.md" "$deb_root/usr/share/doc/orvpatch/orvpatch.md"
mkdir -p "$deb_root/DEBIAN"
size_kib=$(du -sk "$deb_root/usr" | cut -f1)
cat >"$deb_root/DEBIAN/control" <<CONTROL
Package: orvpatch
Version: $version
Architecture: $arch
Maintainer: Quorvel patch tools <patches@example.org>
Installed-Size: $size_kib
Depends: libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1
Section: utils
Priority: optional
Description: builds patch packages and one-file Windows patch installers
 orvpatch build, inspect, apply and installer: makes a patch package from the old and
 new folders of a game, checks and applies it, and writes the Windows installer that
 carries it. The installer stub is built in; no compiler is needed.
CONTROL
deb=$out/orvpatch_${version}_${arch}.deb
dpkg-deb --root-owner-group --build "$deb_root" "$deb" >/dev/null
echo "wrote $deb"

# Windows zip: orvpatch.exe and the README (CRLF line ends, for Notepad).
windows_tool=$build/windows64/tools/orvpatch/orvpatch.exe
if [ -f "$windows_tool" ]; then
  mkdir "$work/zip"
  cp "$windows_tool" "$work/zip/orvpatch.exe"
  sed 's/$/\r/' "$root/README.md" >"$work/zip/README.txt"
  sed 's/$/\r/' "$root/tools/orvpatch/README.md" >"$work/zip/orvpatch.txt"
  zip_file=$out/orvpatch-${version}-windows-x64.zip
  rm -f "$zip_file"
  (cd "$work/zip" && zip -q -X "$zip_file" orvpatch.exe README.txt orvpatch.txt)
  echo "wrote $zip_file"
else
  echo "package.sh: no orvpatch.exe in $build/windows64 (the x86_64-w64-mingw32 cross build); no Windows zip" >&2
fi
