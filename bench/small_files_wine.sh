#!/usr/bin/env bash
# The installer under Wine against `orvpatch apply` on thousands of small changed files, in
# one folder and spread over folders as a game ships them; prints both times and the ratio,
# apply against apply without flushes (eatmydata), and orvpatch.exe apply under Wine on the
# same folder (when the build has it): the same engine without the installer's window, so
# that the installer's own cost and Wine's file calls are told apart.
#   small_files_wine.sh BUILD_DIR [COUNT]   (after a native build with the cross-built installer)
# With ORV_WORK_ROOT=/dev/shm the folders are on tmpfs: no disk waits, Wine's calls and the
# processes' own work remain.
set -euo pipefail
build=$(cd "$1" && pwd)
count=${2:-2500}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
hash=$(printf '%s' "$build" | md5sum | cut -c1-10)
template=/tmp/wine-orv-template-$hash
[ -d "$template" ] || bash "$source_dir/tests/wine/make_template_prefix.sh" "$template" >/dev/null
export ORVPATCH="$build/tools/orvpatch/orvpatch" ORV_WINE_TEMPLATE="$template" ORV_SOURCE_DIR="$source_dir"
# orvpatch.exe is a 64-bit program: it runs in a 64-bit prefix of its own.
tool="$build/windows64/tools/orvpatch/orvpatch.exe"
if [ -f "$tool" ]; then
    template64=/tmp/wine-orv-template64-$hash
    [ -d "$template64" ] || bash "$source_dir/tests/wine/make_template_prefix.sh" "$template64" win64 >/dev/null
    export ORVPATCH_EXE="$tool" ORV_WINE_TEMPLATE64="$template64"
fi
printf '%-8s %6s %12s %12s %8s %14s %8s %12s\n' shape files "installer s" "apply s" ratio "unflushed s" ratio "apply.exe s"
for shape in flat spread; do
    bash "$source_dir/bench/small_files_run.sh" "$shape" "$count" 2>"/tmp/orv-small-files-$shape.log" ||
        { echo "$shape: failed, see /tmp/orv-small-files-$shape.log" >&2; exit 1; }
done
