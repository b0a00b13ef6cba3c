#!/usr/bin/env bash
# One installer run of installer_compact.sh: installer_compact_run.sh EXE OLD NEW, in the
# Wine harness's environment (ORVPATCH, ORV_WINE_TEMPLATE, ORV_SOURCE_DIR). A copy of OLD is
# patched by EXE under Wine; prints
#   RUN_S RUN_PEAK_KIB
# run: from Старт to the final box; peak: the process's resident high-water mark.
set -euo pipefail
exe=$1 old=$2 new=$3
# shellcheck source=../tests/wine/lib.sh
source "$ORV_SOURCE_DIR/tests/wine/lib.sh"
start_session
game=$(game_from "$old")
sync
peak=0
sample() {
    local now
    now=$(awk '/^VmHWM/ {print $2}' "/proc/$INSTALLER_PID/status" 2>/dev/null || echo 0)
    [ "${now:-0}" -gt "$peak" ] && peak=$now
    return 0
}
start_installer "$exe"
type_folder "$(winpath "$game")"
begun=$(date +%s%N)
click_start
until xdotool search --onlyvisible --name '^Message$' >/dev/null 2>&1; do
    kill -0 "$INSTALLER_PID" 2>/dev/null || fail "the installer ended early"
    sample
    sleep 0.05
done
finished=$(date +%s%N)
sample
say_ok Message
expect_box $'Патч установлен!\nСпасибо!'
expect_exit 0
expect_same "$game" "$new"
printf '%s %s\n' "$(LC_ALL=C awk -v ns=$((finished - begun)) 'BEGIN {printf "%.2f", ns / 1e9}')" "$peak"
