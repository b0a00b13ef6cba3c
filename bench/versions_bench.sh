#!/usr/bin/env bash
# Packages for several old versions on real consecutive releases of an npm package (each
# release fetched with `npm pack`, nothing installed): for the last 2, 3, 5 and 6 releases, the
# package of all older ones to the newest (--compact) against the newest single-version compact
# package and against one compact package per old version, summed; the repair package of the
# last 5 against zstd -19 --long=31 of each changed or new file alone; sizes and build times.
# The largest of the single packages (usually the oldest version's) is what a player of that
# version must get whatever the sharing: a floor for the package of several versions.
# Each package is applied to every old folder and to a folder mixing them, which must give
# exactly the newest release.
# usage: bench/versions_bench.sh NPM_PACKAGE VERSION... [ORVPATCH=path] [CACHE=folder]
#   e.g. bench/versions_bench.sh @esbuild/win32-x64 0.27.5 0.27.7 0.28.0 0.28.1 0.28.2
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
orvpatch=${ORVPATCH:-$here/../build/tools/orvpatch/orvpatch}
[ -x "$orvpatch" ] || { echo "orvpatch binary not found at $orvpatch (build it, or set ORVPATCH)" >&2; exit 2; }
for tool in npm zstd python3; do
  command -v "$tool" >/dev/null || { echo "$tool missing: run scripts/setup.sh" >&2; exit 2; }
done
[ $# -ge 3 ] || { echo "usage: $0 NPM_PACKAGE VERSION VERSION..." >&2; exit 2; }
name=$1
shift
versions=("$@")
cache=${CACHE:-/tmp/orvpatch-versions-cache}
work=$(mktemp -d /tmp/orvpatch-versions-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$cache"

# Each release unpacked once into $cache/<name>/<version>.
folder_of() { printf '%s/%s/%s/package' "$cache" "${name//\//_}" "$1"; }
for v in "${versions[@]}"; do
  dir=$(folder_of "$v")
  [ -d "$dir" ] && continue
  mkdir -p "$(dirname "$dir")"
  (cd "$(dirname "$dir")" && npm pack "$name@$v" --silent >/dev/null && tar -xzf ./*.tgz && rm -f ./*.tgz)
done

header=(--title T --reg-key 'SOFTWARE\Bench' --reg-value Path --quiet)
# build_timed OUT ARGS...: builds, prints the package's bytes and the build's seconds.
build_timed() {
  local out=$1 start end
  shift
  start=$(date +%s.%N)
  "$orvpatch" build "$@" -o "$out" "${header[@]}"
  end=$(date +%s.%N)
  printf '%s %s\n' "$(stat -c %s "$out")" "$(python3 -c "print(f'{$end - $start:.2f}')")"
}
# check_applies PACKAGE OLD...: each old folder, and one mixing them file by file, gives NEW.
check_applies() {
  local package=$1 old
  shift
  for old in "$@"; do
    rm -rf "$work/game" && cp -a "$old" "$work/game"
    "$orvpatch" apply "$package" "$work/game" >/dev/null 2>&1 || { echo "apply to $old failed" >&2; exit 1; }
    diff -r "$work/game" "$newest" >/dev/null || { echo "$old did not become NEW" >&2; exit 1; }
  done
  rm -rf "$work/game" && python3 - "$work/game" "$@" <<'PY'
import os, shutil, sys
target, olds = sys.argv[1], sys.argv[2:]
names = sorted({os.path.relpath(os.path.join(d, f), o) for o in olds for d, _, fs in os.walk(o) for f in fs})
for i, name in enumerate(names):
    for o in olds[i % len(olds):] + olds[:i % len(olds)]:
        if os.path.exists(os.path.join(o, name)):
            os.makedirs(os.path.dirname(os.path.join(target, name)), exist_ok=True)
            shutil.copy2(os.path.join(o, name), os.path.join(target, name))
            break
PY
  "$orvpatch" apply "$package" "$work/game" >/dev/null 2>&1 || { echo "apply to the mixed folder failed" >&2; exit 1; }
  diff -r "$work/game" "$newest" >/dev/null || { echo "the mixed folder did not become NEW" >&2; exit 1; }
}

count=${#versions[@]}
newest=$(folder_of "${versions[count - 1]}")
read -r single single_s < <(build_timed "$work/single.pkg" "$(folder_of "${versions[count - 2]}")" "$newest" --compact)
printf '%s %s..%s: newest single-version compact package %s bytes (%s s)\n' "$name" "${versions[0]}" \
  "${versions[count - 1]}" "$single" "$single_s"
printf '| releases | old versions | several-versions package | x newest | one per version, summed | x newest | largest single (floor) | x newest | build s (several / summed) |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
for releases in 2 3 5 6; do
  [ "$releases" -le "$count" ] || continue
  olds=()
  for ((i = count - releases; i < count - 1; i++)); do olds+=("$(folder_of "${versions[i]}")"); done
  read -r several several_s < <(build_timed "$work/several.pkg" "${olds[@]}" "$newest" --compact)
  check_applies "$work/several.pkg" "${olds[@]}"
  summed=0
  summed_s=0
  largest=0
  for old in "${olds[@]}"; do
    read -r bytes seconds < <(build_timed "$work/one.pkg" "$old" "$newest" --compact)
    summed=$((summed + bytes))
    [ "$bytes" -le "$largest" ] || largest=$bytes
    summed_s=$(python3 -c "print(f'{$summed_s + $seconds:.2f}')")
  done
  printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s / %s |\n' "$releases" "${#olds[@]}" "$several" \
    "$(python3 -c "print(f'{$several / $single:.2f}')")" "$summed" "$(python3 -c "print(f'{$summed / $single:.2f}')")" \
    "$largest" "$(python3 -c "print(f'{$largest / $single:.2f}')")" "$several_s" "$summed_s"
done

# Repair over the last 5 releases: against each changed or new file compressed alone.
releases=$((count < 5 ? count : 5))
olds=()
for ((i = count - releases; i < count - 1; i++)); do olds+=("$(folder_of "${versions[i]}")"); done
read -r repair repair_s < <(build_timed "$work/repair.pkg" "${olds[@]}" "$newest" --compact --repair)
check_applies "$work/repair.pkg" "${olds[@]}"
alone=0
while IFS= read -r -d '' file; do
  relative=${file#"$newest"/}
  changed=0
  for old in "${olds[@]}"; do cmp -s "$file" "$old/$relative" || changed=1; done
  [ "$changed" -eq 1 ] || continue
  alone=$((alone + $(zstd -19 --long=31 -q -c "$file" | wc -c)))
done < <(find "$newest" -type f -print0)
printf 'repair package of the last %s releases: %s bytes (%s s); zstd -19 --long=31 of each changed or new file alone: %s bytes; ratio %s\n' \
  "$releases" "$repair" "$repair_s" "$alone" "$(python3 -c "print(f'{$repair / $alone:.3f}')")"
