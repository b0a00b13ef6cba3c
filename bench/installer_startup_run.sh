#!/usr/bin/env bash
# One row of installer_startup.sh: installer_startup_run.sh KIND SIZE_MIB, in the Wine
# harness's environment (ORVPATCH, ORV_WINE_TEMPLATE, ORV_SOURCE_DIR). Makes a package of
# about SIZE_MIB holding new files (classic: one sparse file stored whole; compact: files of
# base64 text, which the delta kind compresses to about 0.77), its installer, and prints
#   PACKAGE_BYTES VALIDATOR_S VALIDATOR_PEAK_KIB STARTUP_S STARTUP_PEAK_KIB RUN_S RUN_PEAK_KIB
# validator: `orvpatch inspect` on the package; start-up: from starting the installer to its
# window; peaks: the resident high-water mark of the process.
set -euo pipefail
kind=$1 size_mib=$2
# shellcheck source=../tests/wine/lib.sh
source "$ORV_SOURCE_DIR/tests/wine/lib.sh"
start_session
mkdir -p "$WORK/old/data" "$WORK/new/data"
head -c 4096 /dev/urandom >"$WORK/old/game.exe"
cp "$WORK/old/game.exe" "$WORK/old/data/keep.bin"
cp "$WORK/old/game.exe" "$WORK/new/data/keep.bin"
cp "$WORK/old/game.exe" "$WORK/new/game.exe"
printf 'NEW!' | dd of="$WORK/new/game.exe" bs=1 seek=100 conv=notrunc status=none
options=(--quiet)
if [ "$kind" = compact ]; then
    options+=(--compact)
    # Pieces of at most 256 MiB, encoded on the cores at once.
    left=$(((size_mib << 20) * 100 / 77)) piece=0
    while [ "$left" -gt 0 ]; do
        n=$(((left < (256 << 20) ? left : (256 << 20)) / 4 * 4))
        # Three random bytes give four characters: exactly n, base64 left to end by itself.
        head -c $((n / 4 * 3)) /dev/urandom | base64 -w 0 >"$WORK/new/data/text$piece.dat"
        left=$((left - n < 4 ? 0 : left - n)) piece=$((piece + 1))
    done
else
    truncate -s "${size_mib}M" "$WORK/new/data/archive.pak"
    printf 'last' | dd of="$WORK/new/data/archive.pak" bs=1 seek=$(((size_mib << 20) - 4)) conv=notrunc status=none
fi
"$ORVPATCH" build "$WORK/old" "$WORK/new" -o "$WORK/p.pkg" --title "$TEST_TITLE" \
    --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath "${options[@]}" >&2 || fail "orvpatch build failed"
"$ORVPATCH" installer "$WORK/p.pkg" -o "$WORK/setup.exe" >&2 || fail "orvpatch installer failed"
package_bytes=$(stat -c %s "$WORK/p.pkg")
sync
/usr/bin/time -f '%M %e' -o "$WORK/inspect.time" "$ORVPATCH" inspect "$WORK/p.pkg" >/dev/null ||
    fail "the package does not pass inspect"
read -r validator_kib validator_s <"$WORK/inspect.time"
rm -f "$WORK/p.pkg"
game=$(game_from "$WORK/old")
sync

peak=0
sample() {
    local now
    now=$(awk '/^VmHWM/ {print $2}' "/proc/$INSTALLER_PID/status" 2>/dev/null || echo 0)
    [ "${now:-0}" -gt "$peak" ] && peak=$now
    return 0
}
started=$(date +%s%N)
WINEDEBUG=trace+msgbox wine "$WORK/setup.exe" >"$WORK/wine.out" 2>"$WINE_LOG" &
INSTALLER_PID=$!
until MAIN_WINDOW=$(xdotool search --onlyvisible --name "^$TEST_TITLE\$" 2>/dev/null | head -n 1) &&
      [ -n "$MAIN_WINDOW" ]; do
    kill -0 "$INSTALLER_PID" 2>/dev/null || fail "the installer ended before its window"
    sample
    sleep 0.05
done
shown=$(date +%s%N)
sample
startup_peak=$peak
type_folder "$(winpath "$game")"
begun=$(date +%s%N)
click_start
until xdotool search --onlyvisible --name '^Message$' >/dev/null 2>&1; do
    kill -0 "$INSTALLER_PID" 2>/dev/null || fail "the installer ended early"
    sample
    sleep 0.2
done
finished=$(date +%s%N)
sample
say_ok Message
expect_exit 0
cmp -s "$game/game.exe" "$WORK/new/game.exe" || fail "game.exe is not new"
printf '%s %s %s %s %s %s %s\n' "$package_bytes" "$validator_s" "$validator_kib" \
    "$(LC_ALL=C awk -v ns=$((shown - started)) 'BEGIN {printf "%.2f", ns / 1e9}')" "$startup_peak" \
    "$(LC_ALL=C awk -v ns=$((finished - begun)) 'BEGIN {printf "%.1f", ns / 1e9}')" "$peak"
