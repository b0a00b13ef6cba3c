#!/usr/bin/env bash
# A compact package against a classic one of the same folders, in the installer under Wine
# (32-bit prefix; from Старт to the final box) and in `orvpatch apply` natively, as ratios:
# compact / classic installer, and installer / apply of the same package. The folders: the
# rebuilt executable of make_scale_updates.py (~250 MB) and new files of base64 text
# (installer_startup.sh's compact rows). One run each: the disk is shared and swings.
#   installer_compact.sh BUILD_DIR [NEW_MIB]   (default 1024)
#   FOLDERS="bigexe new" and KINDS="classic compact" choose the rows; ORVPATCH=FILE takes
#   another orvpatch (and the installer it makes); SCRATCH=DIR (default BUILD_DIR/installer_compact)
#   holds the folders and packages, kept for another run; BIGEXE=DIR takes an existing old/new
#   pair of the executable instead.
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
new_mib=${2:-1024}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
orvpatch=${ORVPATCH:-$build/tools/orvpatch/orvpatch}
scratch=${SCRATCH:-$build/installer_compact}
mkdir -p "$scratch"
hash=$(printf '%s' "$build" | md5sum | cut -c1-10)
template=/tmp/wine-orv-template-$hash
[ -d "$template" ] || bash "$source_dir/tests/wine/make_template_prefix.sh" "$template" >/dev/null

folders=${FOLDERS:-bigexe new}
bigexe=${BIGEXE:-$scratch/scale/bigexe}
# Only what the chosen rows need is made.
if [[ " $folders " == *" bigexe "* ]] && [ ! -d "$bigexe/new" ]; then
    python3 "$source_dir/bench/make_scale_updates.py" "$scratch/scale" --archive-mib 1 --files 1 >&2
fi
newfiles=$scratch/newfiles-$new_mib
if [[ " $folders " == *" new "* ]] && [ ! -d "$newfiles/new" ]; then
    mkdir -p "$newfiles/old/data" "$newfiles/new/data"
    head -c 4096 /dev/urandom >"$newfiles/old/game.exe"
    # The new files go into a folder the game has: nothing to make before their writes.
    cp "$newfiles/old/game.exe" "$newfiles/old/data/keep.bin"
    cp "$newfiles/old/game.exe" "$newfiles/new/data/keep.bin"
    cp "$newfiles/old/game.exe" "$newfiles/new/game.exe"
    printf 'NEW!' | dd of="$newfiles/new/game.exe" bs=1 seek=100 conv=notrunc status=none
    # Pieces of at most 256 MiB of text that the compact kind packs to about 0.77.
    left=$(((new_mib << 20) * 100 / 77)) piece=0
    while [ "$left" -gt 0 ]; do
        n=$(((left < (256 << 20) ? left : (256 << 20)) / 4 * 4))
        head -c $((n / 4 * 3)) /dev/urandom | base64 -w 0 >"$newfiles/new/data/text$piece.dat"
        left=$((left - n < 4 ? 0 : left - n)) piece=$((piece + 1))
    done
fi

seconds() { LC_ALL=C awk -v ns="$1" 'BEGIN {printf "%.2f", ns / 1e9}'; }
ratio() { LC_ALL=C awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

printf '%-10s %-8s %10s %8s %11s %8s %13s %15s\n' folder kind "package MB" "apply s" "installer s" \
    "peak MiB" "installer/apply" "compact/classic"
for folder in $folders; do
    if [ "$folder" = bigexe ]; then name=bigexe dir=$bigexe; else name=new-$new_mib dir=$newfiles; fi
    classic_run=""
    for kind in ${KINDS:-classic compact}; do
        pkg=$scratch/$name-$kind.pkg exe=$scratch/$name-$kind.exe
        if [ ! -f "$pkg" ]; then
            options=(--quiet)
            [ "$kind" = compact ] && options+=(--compact)
            "$orvpatch" build "$dir/old" "$dir/new" -o "$pkg" --title "Тестовый патч Quorvel" \
                --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath "${options[@]}" >&2
        fi
        # Made again each time: the package is kept, the installer is this build's.
        "$orvpatch" installer "$pkg" -o "$exe" >&2
        game=$scratch/game
        rm -rf "$game"
        cp -a "$dir/old" "$game"
        sync
        started=$(date +%s%N)
        "$orvpatch" apply "$pkg" "$game" --yes >/dev/null
        applied=$(seconds $(($(date +%s%N) - started)))
        diff -r "$game" "$dir/new" >&2
        rm -rf "$game"
        if ! row=$(ORVPATCH="$orvpatch" ORV_WINE_TEMPLATE="$template" ORV_SOURCE_DIR="$source_dir" \
                   bash "$source_dir/bench/installer_compact_run.sh" "$exe" "$dir/old" "$dir/new" 2>"$scratch/run.log"); then
            printf '%-10s %-8s  failed (see %s)\n' "$name" "$kind" "$scratch/run.log"
            continue
        fi
        read -r run peak_kib <<<"$row"
        [ "$kind" = classic ] && classic_run=$run
        printf '%-10s %-8s %10s %8s %11s %8s %15s %15s\n' "$name" "$kind" \
            "$(LC_ALL=C awk -v b="$(stat -c %s "$pkg")" 'BEGIN {printf "%.1f", b / 1e6}')" "$applied" "$run" \
            "$(LC_ALL=C awk -v k="$peak_kib" 'BEGIN {printf "%.1f", k / 1024}')" "$(ratio "$run" "$applied")" \
            "$([ "$kind" = compact ] && [ -n "$classic_run" ] && ratio "$run" "$classic_run" || echo -)"
    done
done
