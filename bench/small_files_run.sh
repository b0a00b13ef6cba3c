#!/usr/bin/env bash
# One row of small_files_wine.sh: small_files_run.sh SHAPE COUNT, in the Wine harness's
# environment (ORVPATCH, ORV_WINE_TEMPLATE, ORV_SOURCE_DIR): the installer, `orvpatch apply`,
# and `orvpatch apply` under eatmydata (no flush reaches the disk) as the reference; with
# ORVPATCH_EXE and ORV_WINE_TEMPLATE64 also orvpatch.exe apply under Wine (its own prefix).
set -euo pipefail
shape=$1
count=$2
# shellcheck source=../tests/wine/lib.sh
source "$ORV_SOURCE_DIR/tests/wine/lib.sh"
start_session
if [ "$shape" = flat ]; then
    python3 "$HARNESS_DIR/make_many_files.py" "$WORK/pair" "$count"
else
    python3 "$ORV_SOURCE_DIR/bench/make_spread_game.py" "$WORK/pair" "$count"
fi
exe=$(make_installer "$WORK/pair/old" "$WORK/pair/new" setup)
game=$(game_from "$WORK/pair/old")
mkdir -p "$WORK/apply"
cp -a "$WORK/pair/old/." "$WORK/apply/"
# The reference: the same apply with every flush made a no-op by eatmydata.
mkdir -p "$WORK/apply_unflushed"
cp -a "$WORK/pair/old/." "$WORK/apply_unflushed/"
sync
started=$(date +%s%N)
eatmydata "$ORVPATCH" apply "$WORK/setup.pkg" "$WORK/apply_unflushed" --yes >/dev/null || fail "orvpatch apply without flushes failed"
finished=$(date +%s%N)
unflushed_ns=$((finished - started))
sync
started=$(date +%s%N)
"$ORVPATCH" apply "$WORK/setup.pkg" "$WORK/apply" --yes >/dev/null || fail "orvpatch apply failed"
finished=$(date +%s%N)
apply_ns=$((finished - started))
sync
start_installer "$exe"
type_folder "$(winpath "$game")"
started=$(date +%s%N)
click_start
wait_window '^Message$' 600 >/dev/null
finished=$(date +%s%N)
installer_ns=$((finished - started))
say_ok Message
expect_exit 0
tool_ns=0
if [ -n "${ORVPATCH_EXE:-}" ]; then
    mkdir -p "$WORK/apply_exe"
    cp -a "$WORK/pair/old/." "$WORK/apply_exe/"
    cp -a "$ORV_WINE_TEMPLATE64" "$PREFIX-64"
    # Wine's own start is not the run's: the prefix's server is started first.
    WINEPREFIX="$PREFIX-64" wine "$ORVPATCH_EXE" --version >/dev/null 2>&1
    sync
    started=$(date +%s%N)
    WINEPREFIX="$PREFIX-64" wine "$ORVPATCH_EXE" apply "$(winpath "$WORK/setup.pkg")" "$(winpath "$WORK/apply_exe")" \
        --yes >/dev/null 2>&1 || fail "orvpatch.exe apply failed"
    finished=$(date +%s%N)
    tool_ns=$((finished - started))
    WINEPREFIX="$PREFIX-64" wineserver -k 2>/dev/null || true
    rm -rf "$PREFIX-64"
    diff -r "$WORK/pair/new" "$WORK/apply_exe" >/dev/null || fail "orvpatch.exe apply's folder is not new"
fi
diff -r "$WORK/pair/new" "$game" >/dev/null || fail "the game is not new"
diff -r "$WORK/pair/new" "$WORK/apply" >/dev/null || fail "apply's folder is not new"
diff -r "$WORK/pair/new" "$WORK/apply_unflushed" >/dev/null || fail "the unflushed apply's folder is not new"
LC_ALL=C awk -v s="$shape" -v c="$count" -v i="$installer_ns" -v a="$apply_ns" -v u="$unflushed_ns" -v t="$tool_ns" \
    'BEGIN {printf "%-8s %6d %12.2f %12.2f %8.1f %14.2f %8.1f %12s\n", s, c, i / 1e9, a / 1e9, i / a, u / 1e9, a / u,
            (t > 0 ? sprintf("%.2f", t / 1e9) : "-")}'
