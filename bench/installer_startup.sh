#!/usr/bin/env bash
# The installer under Wine against its package's size: seconds from start to its window,
# and its peak memory at start-up and over a whole run, for classic and compact packages of
# 10 MiB to 3 GiB (each package holds new files of that size); and the validator's time and
# memory (`orvpatch inspect`) on the same package. The memory must not grow with the package.
#   installer_startup.sh BUILD_DIR [SIZE_MIB...]   (default 10 100 1024 3072)
#   KINDS="classic compact" chooses the kinds; compact packages take minutes to build.
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
shift
sizes=("${@:-10 100 1024 3072}")
read -r -a sizes <<<"${sizes[*]}"
source_dir=$(cd "$(dirname "$0")/.." && pwd)
hash=$(printf '%s' "$build" | md5sum | cut -c1-10)
template=/tmp/wine-orv-template-$hash
[ -d "$template" ] || bash "$source_dir/tests/wine/make_template_prefix.sh" "$template" >/dev/null

printf '%-8s %9s %14s %8s %9s %8s %10s %8s %9s\n' kind size "package bytes" "check s" "check MiB" \
    "start s" "start MiB" "run s" "run MiB"
for kind in ${KINDS:-classic compact}; do
    for size in "${sizes[@]}"; do
        if ! row=$(ORVPATCH="$build/tools/orvpatch/orvpatch" ORV_WINE_TEMPLATE="$template" ORV_SOURCE_DIR="$source_dir" \
                   bash "$source_dir/bench/installer_startup_run.sh" "$kind" "$size" 2>/dev/null); then
            printf '%-8s %8sM  failed\n' "$kind" "$size"
            continue
        fi
        read -r bytes check check_kib start start_kib run run_kib <<<"$row"
        mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
        printf '%-8s %8sM %14s %8s %9s %8s %10s %8s %9s\n' "$kind" "$size" "$bytes" "$check" "$(mib "$check_kib")" \
            "$start" "$(mib "$start_kib")" "$run" "$(mib "$run_kib")"
    done
done
