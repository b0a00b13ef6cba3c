#!/usr/bin/env bash
# Makes the release artifacts into a scratch folder and checks what a user gets from each:
# the .deb unpacks to a working orvpatch of the build's version with its documentation and
# copyright file, depends on every library the binary links and passes lintian; the zip holds orvpatch.exe (a 64-bit Windows console program), the README and the publisher's guide.
# usage: check_artifacts.sh SOURCE_DIR BUILD_DIR [ORVPATCH_EXE]
set -euo pipefail
source_dir=$1 build_dir=$2 windows_tool=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

bash "$source_dir/scripts/package.sh" "$build_dir" "$work/out" >"$work/log" 2>&1 || { cat "$work/log"; fail "package.sh failed"; }
version=$("$build_dir/tools/orvpatch/orvpatch" --version | awk '{print $2}')

deb=$(ls "$work"/out/orvpatch_"$version"_*.deb 2>/dev/null) || fail "no .deb named for version $version"
[ "$(dpkg-deb -f "$deb" Package)" = orvpatch ] || fail ".deb is not the orvpatch package"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail ".deb version is not $version"
dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/orvpatch usr/share/doc/orvpatch/README.md usr/share/doc/orvpatch/orvpatch.md; do
  [ -f "$work/root/$f" ] || fail ".deb lacks $f"
done
[ "$("$work/root/usr/bin/orvpatch" --version)" = "orvpatch $version" ] || fail "the packaged orvpatch does not run"
[ -f "$work/root/usr/share/doc/orvpatch/copyright" ] || fail ".deb has no copyright file"
# Every library the binary links must come from a package that Depends names.
depends=$(dpkg-deb -f "$deb" Depends)
# The library the loader takes (not a 32-bit one of the same name), looked up with and without
# /usr, as merged-/usr systems list it either way.
for library in $(objdump -p "$work/root/usr/bin/orvpatch" | awk '$1 == "NEEDED" { print $2 }'); do
  where=$(ldd "$work/root/usr/bin/orvpatch" | awk -v name="$library" '$1 == name { print $3 }')
  [ -n "$where" ] || fail "the loader finds no $library"
  owner=$({ dpkg -S "$where" || dpkg -S "${where#/usr}" || dpkg -S "/usr$where"; } 2>/dev/null | head -n 1 | cut -d: -f1) || true
  [ -n "$owner" ] || fail "no installed package provides $where"
  printf '%s\n' "$depends" | tr ',' '\n' | awk '{ print $1 }' | grep -qxF "$owner" || fail "Depends ($depends) lacks $owner, which provides $library"
done
command -v lintian >/dev/null || fail "lintian is missing (scripts/setup.sh installs it)"
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors"; }
echo "deb: $(basename "$deb") ($(stat -c %s "$deb") bytes), orvpatch runs"

if [ -z "$windows_tool" ]; then
  echo "no Windows tool in this build: the zip is not checked"
  exit 0
fi
zip_file="$work/out/orvpatch-$version-windows-x64.zip"
[ -f "$zip_file" ] || fail "no zip for version $version"
mkdir "$work/zip" && (cd "$work/zip" && unzip -q "$zip_file")
[ "$(ls "$work/zip" | sort | tr '\n' ' ')" = "README.txt orvpatch.exe orvpatch.txt " ] || fail "zip holds: $(ls "$work/zip")"
cmp -s "$work/zip/orvpatch.exe" "$windows_tool" || fail "the zip's orvpatch.exe is not the build's"
/usr/bin/python3 - "$work/zip/orvpatch.exe" <<'PY' || fail "orvpatch.exe is not a 64-bit Windows console program"
import sys, pefile
pe = pefile.PE(sys.argv[1], fast_load=True)
ok = pe.FILE_HEADER.Machine == 0x8664 and pe.OPTIONAL_HEADER.Subsystem == 3
sys.exit(0 if ok else 1)
PY
grep -q $'\r$' "$work/zip/README.txt" || fail "README.txt does not have Windows line ends"
echo "zip: $(basename "$zip_file") ($(stat -c %s "$zip_file") bytes), orvpatch.exe x86-64 console"
