#!/usr/bin/env bash
# Peak memory of `orvpatch apply` and of the installer under Wine for one sparse archive of
# 100 MiB, 1 GiB and 3.5 GiB with a few changed bytes: it must not grow with the file.
#   stream_memory.sh BUILD_DIR   (after a native build with the cross-built installer)
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
orvpatch="$build/tools/orvpatch/orvpatch"
work=$(mktemp -d /tmp/orv-stream-memory-XXXXXX)
trap 'rm -rf "$work"' EXIT
hash=$(printf '%s' "$build" | md5sum | cut -c1-10)
template=/tmp/wine-orv-template-$hash
[ -d "$template" ] || bash "$source_dir/tests/wine/make_template_prefix.sh" "$template" >/dev/null

printf '%-10s %14s %14s %14s %12s\n' size "apply MiB" "apply s" "installer MiB" "installer s"
for size in $((100 << 20)) $((1 << 30)) $((3584 << 20)); do
    rm -rf "$work/pair" "$work/game"
    python3 "$source_dir/tests/wine/make_sparse_game.py" "$work/pair" "$size"
    "$orvpatch" build "$work/pair/old" "$work/pair/new" -o "$work/p.pkg" --title T --reg-key K --reg-value V --quiet
    mkdir -p "$work/game"
    cp -a --sparse=always "$work/pair/old/." "$work/game/"
    /usr/bin/time -f '%M %e' -o "$work/time" "$orvpatch" apply "$work/p.pkg" "$work/game" --yes >/dev/null
    read -r apply_kib apply_s <"$work/time"
    installer="-"
    installer_s="-"
    if [ -x "$(command -v wine || true)" ] && [ -f "$build/windows/ui/orv_installer.exe" ]; then
        read -r installer_kib installer_s < <(ORVPATCH="$orvpatch" ORV_WINE_TEMPLATE="$template" \
            ORV_SOURCE_DIR="$source_dir" bash "$source_dir/bench/installer_peak.sh" "$size" 2>/dev/null)
        installer=$(awk -v k="$installer_kib" 'BEGIN {printf "%.1f", k / 1024}')
    fi
    printf '%-10s %14.1f %14s %14s %12s\n' "$((size >> 20))MiB" "$(awk -v k="$apply_kib" 'BEGIN {print k / 1024}')" \
        "$apply_s" "$installer" "$installer_s"
done
