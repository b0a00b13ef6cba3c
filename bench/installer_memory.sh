#!/usr/bin/env bash
# Memory of `orvpatch installer` against the size of the package it writes into the
# installer: a package of SIZE_MIB (default 1536) holding one large new file, as a patch
# that adds a game archive would; prints the peak resident memory and its ratio to the
# package. usage: installer_memory.sh ORVPATCH [SIZE_MIB]
set -euo pipefail
orvpatch=$1 size_mib=${2:-1536}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
need=$((size_mib * 2 + 64))
free=$(df -Pm "$work" | awk 'NR == 2 {print $4}')
if [ "$free" -lt "$need" ]; then echo "skipped: needs $need MiB free in $work, has $free"; exit 0; fi
mkdir "$work/old" "$work/new"
head -c 4096 /dev/urandom >"$work/old/game.exe"
cp "$work/old/game.exe" "$work/new/game.exe"
truncate -s "${size_mib}M" "$work/new/archive.dat"  # sparse: read as zeros, costs no disk
printf 'data' | dd of="$work/new/archive.dat" bs=1 seek=1000 conv=notrunc status=none
"$orvpatch" build "$work/old" "$work/new" -o "$work/patch.pkg" --title "Memory" --reg-key 'SOFTWARE\Quorvel' \
  --reg-value Path --quiet
sync
package=$(stat -c %s "$work/patch.pkg")
/usr/bin/time -f '%M %e' -o "$work/time" "$orvpatch" installer "$work/patch.pkg" -o "$work/setup.exe" >/dev/null
read -r rss_kib seconds <"$work/time"
awk -v rss="$rss_kib" -v pkg="$package" -v s="$seconds" 'BEGIN {
  printf "package %.0f MiB: orvpatch installer peak memory %.1f MiB (%.3f of the package), %.1f s\n",
         pkg / 1048576, rss / 1024, rss * 1024 / pkg, s }'
