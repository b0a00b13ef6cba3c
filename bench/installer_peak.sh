#!/usr/bin/env bash
# One installer run under Wine on a sparse archive of SIZE bytes; prints the installer's peak
# resident memory in KiB and its seconds from Старт to the final box: installer_peak.sh SIZE.
# Needs the Wine harness's environment (ORVPATCH, ORV_WINE_TEMPLATE, ORV_SOURCE_DIR).
set -euo pipefail
size=$1
# shellcheck source=../tests/wine/lib.sh
source "$ORV_SOURCE_DIR/tests/wine/lib.sh"
start_session
python3 "$HARNESS_DIR/make_sparse_game.py" "$WORK/big" "$size"
exe=$(make_installer "$WORK/big/old" "$WORK/big/new" setup)
game=$(game_from "$WORK/big/old")
start_installer "$exe"
type_folder "$(winpath "$game")"
started=$(date +%s%N)
click_start
peak=0
until xdotool search --onlyvisible --name '^Message$' >/dev/null 2>&1; do
    now=$(awk '/^VmHWM/ {print $2}' "/proc/$INSTALLER_PID/status" 2>/dev/null || echo 0)
    [ "${now:-0}" -gt "$peak" ] && peak=$now
    kill -0 "$INSTALLER_PID" 2>/dev/null || fail "the installer ended early"
    sleep 0.2
done
finished=$(date +%s%N)
now=$(awk '/^VmHWM/ {print $2}' "/proc/$INSTALLER_PID/status")
[ "$now" -gt "$peak" ] && peak=$now
say_ok Message
expect_exit 0
python3 "$HARNESS_DIR/make_sparse_game.py" --is "$WORK/big" "$game" new || fail "the archive is not new"
printf '%s %s\n' "$peak" "$(awk -v ns=$((finished - started)) 'BEGIN {printf "%.1f", ns / 1e9}')"
