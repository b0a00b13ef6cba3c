#!/usr/bin/env bash
# Benchmarks `orvpatch build --compact` against plain `orvpatch build`, xdelta3 -9 and bsdiff
# on three generated game-like updates (bench/make_game_updates.py: an archive with a file
# inserted, an executable with shifted code, a texture pack with images replaced): package
# size, build time and memory, apply time and memory, one run each, as ratios to the compact
# build. With LARGE=1 it also builds and applies a 1 GiB file with 1 MiB inserted in the
# middle (needs about 5 GiB of free disk). With SCALE=1 it also runs the large shapes of
# bench/make_scale_updates.py (a 250 MB executable rebuilt, a 1 GiB archive with entries added,
# removed and changed, 4,000 small files; SCALE_DATA names a folder that holds them already,
# else they are made, about 5 GiB) against zstd --patch-from --long=31 at -3, -19 and
# --ultra -22, xdelta3 -9 and bsdiff (files up to 64 MiB: beyond, it needs hours and many GiB),
# each peer run file by file over the changed files; SCALE_SHAPES picks some of them, BENCH_DIR
# keeps the work folder, and with it SCALE_PEERS=0 measures orvpatch again and keeps the peers'
# figures of an earlier run there (they take most of an hour at this scale). Where a shape's new
# bytes are random draws (the archives, the texture pack), it also prints the compact package
# against their count, the size below which no patch can go.
# usage: bench/compact_vs_peers.sh [ORVPATCH_BINARY]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
orvpatch=$(realpath "${1:-$here/../build/tools/orvpatch/orvpatch}")
[ -x "$orvpatch" ] || { echo "orvpatch binary not found at $orvpatch (build it, or pass its path)" >&2; exit 2; }
for tool in xdelta3 bsdiff bspatch python3; do
  command -v "$tool" >/dev/null || { echo "$tool missing: run scripts/setup.sh" >&2; exit 2; }
done
if [ -n "${BENCH_DIR:-}" ]; then
  mkdir -p "$BENCH_DIR"
  work=$(realpath "$BENCH_DIR")
else
  work=$(mktemp -d /tmp/orvpatch-compact-bench-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
rm -f "$work/floors" "$work/scale-floors"
[ "${SCALE_ONLY:-0}" = 1 ] || python3 "$here/make_game_updates.py" "$work/updates"

# run NAME COMMAND...: one measured run; "seconds maxrss_kib anon_kib" in $work/NAME.m.
run() {
  local name=$1
  shift
  sync
  python3 "$here/measure.py" "$work/$name.m" "$@" >"$work/$name.out" 2>"$work/$name.err" ||
    { echo "$name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
}
texts=(--title Bench --reg-key 'SOFTWARE\Bench' --reg-value Path --quiet)

# SCALE_ONLY=1: the large shapes alone.
updates=(archive executable textures)
[ "${SCALE_ONLY:-0}" != 1 ] || updates=()
for update in "${updates[@]}"; do
  old=$work/updates/$update/old
  new=$work/updates/$update/new
  file=$(cd "$new" && find . -type f | sed 's|^\./||')
  cat "$old/$file" "$new/$file" >/dev/null  # warm the page cache
  d=$work/$update
  mkdir -p "$d"
  run "$update-classic-build" "$orvpatch" build "$old" "$new" -o "$d/classic.pkg" "${texts[@]}"
  run "$update-compact-build" "$orvpatch" build "$old" "$new" -o "$d/compact.pkg" "${texts[@]}" --compact
  run "$update-xdelta3-build" xdelta3 -9 -f -e -s "$old/$file" "$new/$file" "$d/xdelta3.patch"
  run "$update-bsdiff-build" bsdiff "$old/$file" "$new/$file" "$d/bsdiff.patch"
  for kind in classic compact; do
    rm -rf "$d/game"
    cp -a "$old" "$d/game"
    run "$update-$kind-apply" "$orvpatch" apply "$d/$kind.pkg" "$d/game" --yes
    cmp -s "$d/game/$file" "$new/$file" || { echo "$update: $kind package did not give NEW" >&2; exit 1; }
  done
  run "$update-xdelta3-apply" xdelta3 -d -f -s "$old/$file" "$d/xdelta3.patch" "$d/xdelta3.out"
  run "$update-bsdiff-apply" bspatch "$old/$file" "$d/bsdiff.out" "$d/bsdiff.patch"
  # orvpatch flushes each new file to the disk before it replaces the old one; the peers do
  # not, so they are timed a second time with their output flushed too.
  run "$update-xdelta3-durable" sh -c 'xdelta3 -d -f -s "$1" "$2" "$3" && sync "$3"' _ "$old/$file" "$d/xdelta3.patch" \
    "$d/xdelta3.out"
  run "$update-bsdiff-durable" sh -c 'bspatch "$1" "$2" "$3" && sync "$2"' _ "$old/$file" "$d/bsdiff.out" "$d/bsdiff.patch"
  for kind in classic compact; do cp "$work/$update-$kind-apply.m" "$work/$update-$kind-durable.m"; done
  cmp -s "$d/xdelta3.out" "$new/$file" && cmp -s "$d/bsdiff.out" "$new/$file" ||
    { echo "$update: a peer did not give NEW" >&2; exit 1; }
  stat -c %s "$d/classic.pkg" >"$work/$update-classic.size"
  stat -c %s "$d/compact.pkg" >"$work/$update-compact.size"
  stat -c %s "$d/xdelta3.patch" >"$work/$update-xdelta3.size"
  stat -c %s "$d/bsdiff.patch" >"$work/$update-bsdiff.size"
  # The random bytes of NEW found nowhere in OLD: no patch can be smaller.
  if [ -f "$work/updates/$update/fresh-bytes" ]; then
    echo "$update $(cat "$work/updates/$update/fresh-bytes") $(cat "$work/$update-compact.size")" >>"$work/floors"
  fi
  echo "$update: $(du -m "$old/$file" | cut -f1) MiB old, $(du -m "$new/$file" | cut -f1) MiB new"
done

floors() {  # floors FILE: the compact package against the fewest bytes any patch needs
  [ -s "$1" ] || return 0
  printf '\n| update | random new bytes, KiB | compact package / them |\n|---|---|---|\n'
  awk '{ printf "| %s | %.1f | %.3f |\n", $1, $2 / 1024, $3 / $2 }' "$1"
}

# One line per update and tool: size, build s, build KiB (anon), apply s, apply KiB (anon).
for update in "${updates[@]}"; do
  for tool in compact classic xdelta3 bsdiff; do
    b=($(cat "$work/$update-$tool-build.m"))
    a=($(cat "$work/$update-$tool-apply.m"))
    f=($(cat "$work/$update-$tool-durable.m"))
    echo "$update $tool $(cat "$work/$update-$tool.size") ${b[0]} ${b[2]} ${a[0]} ${a[2]} ${b[1]} ${a[1]} ${f[0]}"
  done
done >"$work/rows"
awk '
  function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "n/a" }
  { u = $1; t = $2; size[u, t] = $3; bs[u, t] = $4; bm[u, t] = $5; as[u, t] = $6; am[u, t] = $7; brss[u, t] = $8; arss[u, t] = $9; ds[u, t] = $10
    if (!(u in seen)) { seen[u] = 1; order[++n] = u }
    tools[t] = 1 }
  END {
    split("compact classic xdelta3 bsdiff", names, " ")
    printf "\n| update | tool | package KiB | build s | build MiB (anon / rss) | apply s | apply s, output flushed | apply MiB (anon / rss) |\n|---|---|---|---|---|---|---|---|\n"
    for (i = 1; i <= n; i++) for (k = 1; k <= 4; k++) { u = order[i]; t = names[k]
      printf "| %s | %s | %.1f | %.2f | %.1f / %.1f | %.2f | %.2f | %.1f / %.1f |\n", u, t, size[u, t] / 1024, bs[u, t], bm[u, t] / 1024, brss[u, t] / 1024, as[u, t], ds[u, t], am[u, t] / 1024, arss[u, t] / 1024 }
    printf "\nRatios to orvpatch build --compact (above 1: the compact package is smaller, its build or apply faster or leaner; memory: anonymous):\n\n"
    printf "| update | tool | package size | build time | build memory | apply time | apply time, output flushed | apply memory |\n|---|---|---|---|---|---|---|---|\n"
    for (i = 1; i <= n; i++) for (k = 2; k <= 4; k++) { u = order[i]; t = names[k]
      printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", u, t, ratio(size[u, t], size[u, "compact"]), ratio(bs[u, t], bs[u, "compact"]), ratio(bm[u, t], bm[u, "compact"]), ratio(as[u, t], as[u, "compact"]), ratio(ds[u, t], ds[u, "compact"]), ratio(am[u, t], am[u, "compact"]) }
    printf "\nAll three updates together (sums):\n\n| tool | package size | build time | apply time, output flushed |\n|---|---|---|---|\n"
    for (k = 2; k <= 4; k++) { t = names[k]; sz = 0; szc = 0; b = 0; bc = 0; a = 0; ac = 0
      for (i = 1; i <= n; i++) { u = order[i]; sz += size[u, t]; szc += size[u, "compact"]; b += bs[u, t]; bc += bs[u, "compact"]; a += ds[u, t]; ac += ds[u, "compact"] }
      printf "| %s | %s | %s | %s |\n", t, ratio(sz, szc), ratio(b, bc), ratio(a, ac) }
  }' "$work/rows"
floors "$work/floors"

if [ "${SCALE:-0}" = 1 ]; then
  # Absolute: the peers run from inside NEW.
  data=$(realpath -m "${SCALE_DATA:-$work/scale}")
  [ -d "$data/smallfiles" ] || python3 "$here/make_scale_updates.py" "$data"
  same() {  # same OLD NEW: every file of NEW has its content in OLD
    (cd "$2" && find . -type f | while IFS= read -r f; do cmp -s "$f" "$1/$f" || { echo "$f differs" >&2; exit 1; }; done)
  }
  read -r -a shapes <<<"${SCALE_SHAPES:-bigexe bigarchive smallfiles}"
  for shape in "${shapes[@]}"; do
    old=$data/$shape/old
    new=$data/$shape/new
    d=$work/$shape
    mkdir -p "$d"
    find "$old" "$new" -type f -exec cat {} + >/dev/null  # warm the page cache
    run "$shape-compact-build" "$orvpatch" build "$old" "$new" -o "$d/compact.pkg" "${texts[@]}" --compact
    run "$shape-classic-build" "$orvpatch" build "$old" "$new" -o "$d/classic.pkg" "${texts[@]}"
    for kind in classic compact; do
      rm -rf "$d/game"
      cp -a "$old" "$d/game"
      run "$shape-$kind-apply" "$orvpatch" apply "$d/$kind.pkg" "$d/game" --yes
      same "$d/game" "$new" || { echo "$shape: the $kind package did not give NEW" >&2; exit 1; }
      stat -c %s "$d/$kind.pkg" >"$work/$shape-$kind.size"
    done
    rm -rf "$d/game"
    if [ -f "$data/$shape/fresh-bytes" ]; then
      echo "$shape $(cat "$data/$shape/fresh-bytes") $(cat "$work/$shape-compact.size")" >>"$work/scale-floors"
    fi
    largest=$(find "$new" -type f -printf '%s\n' | awk '$1 > m { m = $1 } END { print m + 0 }')
    for tool in zstd3 zstd19 zstd22 xdelta3 bsdiff; do
      if [ "$tool" = bsdiff ] && [ "$largest" -gt $((64 << 20)) ]; then continue; fi
      if [ "${SCALE_PEERS:-1}" = 0 ] && [ -f "$work/$shape-$tool.size" ]; then continue; fi
      rm -rf "$d/$tool" "$d/$tool.out"
      run "$shape-$tool-build" bash "$here/peer_patch.sh" build "$tool" "$old" "$new" "$d/$tool"
      cp -a "$old" "$d/$tool.out"
      run "$shape-$tool-apply" bash "$here/peer_patch.sh" apply "$tool" "$old" "$new" "$d/$tool" "$d/$tool.out"
      same "$d/$tool.out" "$new" || { echo "$shape: $tool did not give NEW" >&2; exit 1; }
      du -sb --exclude=.empty "$d/$tool" | cut -f1 >"$work/$shape-$tool.size"
      rm -rf "$d/$tool.out"
    done
    echo "$shape: $(du -sm "$old" | cut -f1) MiB old, $(du -sm "$new" | cut -f1) MiB new"
  done
  for shape in "${shapes[@]}"; do
    for tool in compact classic zstd3 zstd19 zstd22 xdelta3 bsdiff; do
      [ -f "$work/$shape-$tool.size" ] || continue
      b=($(cat "$work/$shape-$tool-build.m"))
      a=($(cat "$work/$shape-$tool-apply.m"))
      echo "$shape $tool $(cat "$work/$shape-$tool.size") ${b[0]} ${b[1]} ${a[0]} ${a[1]} ${b[2]}"
    done
  done >"$work/scale-rows"
  awk '
    function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "n/a" }
    { u = $1; t = $2; size[u, t] = $3; bs[u, t] = $4; bm[u, t] = $5; as[u, t] = $6; am[u, t] = $7; banon[u, t] = $8; has[u, t] = 1
      if (!(u in seen)) { seen[u] = 1; order[++n] = u } }
    END {
      split("compact classic zstd3 zstd19 zstd22 xdelta3 bsdiff", names, " ")
      split("build --compact|build|zstd -3 --long=31|zstd -19 --long=31|zstd --ultra -22 --long=31|xdelta3 -9|bsdiff", shown, "|")
      printf "\n| update | tool | package / patch MiB | build s | build MiB resident | apply s | apply MiB resident |\n|---|---|---|---|---|---|---|\n"
      for (i = 1; i <= n; i++) for (k = 1; k <= 7; k++) { u = order[i]; t = names[k]; if (!has[u, t]) continue
        printf "| %s | %s | %.2f | %.2f | %.0f | %.2f | %.0f |\n", u, shown[k], size[u, t] / 1048576, bs[u, t], bm[u, t] / 1024, as[u, t], am[u, t] / 1024 }
      printf "\nResident memory is the peak over the tool and its children; that of orvpatch counts the pages of the files it maps. "
      printf "\nGoals, as ratios (compact package to the smallest peer patch, at most 0.95; build time to zstd -3 --long=31, at most 2; apply time to the classic apply, at most 1.2, and to zstd -19 --long=31 decompression, at most 1):\n\n"
      printf "| update | size / smallest peer | smallest peer | build / zstd -3 | build MiB anonymous | apply / classic | apply / zstd -d |\n|---|---|---|---|---|---|---|\n"
      for (i = 1; i <= n; i++) { u = order[i]; best = ""; for (k = 3; k <= 7; k++) { t = names[k]; if (has[u, t] && (best == "" || size[u, t] < size[u, best])) best = t }
        printf "| %s | %s | %s | %s | %.0f | %s | %s |\n", u, ratio(size[u, "compact"], size[u, best]), best, ratio(bs[u, "compact"], bs[u, "zstd3"]), banon[u, "compact"] / 1024, ratio(as[u, "compact"], as[u, "classic"]), ratio(as[u, "compact"], as[u, "zstd19"]) }
    }' "$work/scale-rows"
  floors "$work/scale-floors"
fi

if [ "${LARGE:-0}" = 1 ]; then
  need=$((5 << 20))
  free=$(df -k --output=avail "$work" | tail -1)
  if [ "$free" -lt "$need" ]; then
    echo "LARGE: skipped, $((free >> 20)) GiB free of the 5 GiB it needs"
    exit 0
  fi
  big=$work/big
  mkdir -p "$big/old" "$big/new"
  # 1 GiB of game-like bytes: a 64 MiB pattern of random and repetitive stretches, each
  # 64 MiB copy tagged so that no two are alike.
  python3 - "$big" <<'PY'
import os, random, sys
rng = random.Random(1)
unit = bytearray(rng.randbytes(32 << 20) + bytes(rng.choice(b"abcdef\n ") for _ in range(1 << 20)) * 32)
with open(os.path.join(sys.argv[1], "old", "huge.pak"), "wb") as old, open(os.path.join(sys.argv[1], "new", "huge.pak"), "wb") as new:
    for i in range(16):
        unit[:8] = i.to_bytes(8, "little")
        old.write(unit)
        new.write(unit)
        if i == 7:
            new.write(rng.randbytes(1 << 20))
PY
  run large-compact-build "$orvpatch" build "$big/old" "$big/new" -o "$big/compact.pkg" "${texts[@]}" --compact
  cp -a "$big/old" "$big/game"
  run large-compact-apply "$orvpatch" apply "$big/compact.pkg" "$big/game" --yes
  cmp -s "$big/game/huge.pak" "$big/new/huge.pak" || { echo "large: the package did not give NEW" >&2; exit 1; }
  b=($(cat "$work/large-compact-build.m"))
  a=($(cat "$work/large-compact-apply.m"))
  echo
  echo "1 GiB file, 1 MiB inserted in the middle: package $(stat -c %s "$big/compact.pkg") bytes;" \
    "build ${b[0]} s, $((b[2] >> 10)) MiB anonymous ($((b[1] >> 10)) MiB resident with the mapped files);" \
    "apply ${a[0]} s, $((a[2] >> 10)) MiB anonymous ($((a[1] >> 10)) MiB resident)"
fi
