#!/usr/bin/env bash
# One row of small_files_wine.sh: small_files_run.sh SHAPE COUNT, in the Wine harness's
# environment (ORVPATCH, ORV_WINE_TEMPLATE, ORV_SOURCE_DIR): the installer, `orvpatch apply`,
# and `orvpatch apply` under eatmydata (no flush reaches the disk) as the reference.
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
diff -r "$WORK/pair/new" "$game" >/dev/null || fail "the game is not new"
diff -r "$WORK/pair/new" "$WORK/apply" >/dev/null || fail "apply's folder is not new"
diff -r "$WORK/pair/new" "$WORK/apply_unflushed" >/dev/null || fail "the unflushed apply's folder is not new"
LC_ALL=C awk -v s="$shape" -v c="$count" -v i="$installer_ns" -v a="$apply_ns" -v u="$unflushed_ns" \
    'BEGIN {printf "%-8s %6d %12.2f %12.2f %8.1f %14.2f %8.1f\n", s, c, i / 1e9, a / 1e9, i / a, u / 1e9, a / u}'
