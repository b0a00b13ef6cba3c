#!/usr/bin/env bash
# Runs installers made from each test stub under Wine, in a Wine prefix of its own: the
# stub's program finds the package, the background and the credit line through the
# Windows loader and writes them out, and they must be what was put in.
# usage: run_under_wine.sh DRIVER STUB_DIR
set -euo pipefail
driver=$1 stubs=$2
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=ru_RU.UTF-8
unset DISPLAY WAYLAND_DISPLAY
wine_pid=
cleanup() {
  if [ -n "$wine_pid" ] && kill -0 "$wine_pid" 2>/dev/null; then kill "$wine_pid" 2>/dev/null || true; fi
  # Ends the processes of this prefix only, the ones this script started.
  if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

credit="Сайт: www.пример.рф"
printf '%s' "$credit" | iconv -f UTF-8 -t CP1251 >"$work/credit.expected"
tail -c +15 "$stubs/background.bmp" >"$work/bitmap.expected"
printf 'kept string' >"$work/kept.expected"

failures=0
for stub in in_place relocs_after unstripped; do
  run=$work/$stub
  mkdir "$run"
  "$driver" "$stubs/$stub.exe" installer "$stubs/package.bin" -o "$run/setup.exe" \
    --background "$stubs/background.bmp" --credit "$credit" >/dev/null
  (cd "$run" && exec wine setup.exe >"$run/stdout" 2>"$run/stderr") &
  wine_pid=$!
  for _ in $(seq 1200); do kill -0 "$wine_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$wine_pid" 2>/dev/null; then
    echo "FAIL $stub: no exit within 120 s"
    failures=$((failures + 1))
    continue
  fi
  status=0
  wait "$wine_pid" || status=$?
  wine_pid=
  problems=()
  [ "$status" -eq 0 ] || problems+=("exit code $status: $(tr '\r\n' '  ' <"$run/stdout")")
  grep -q 'bitmap 640x480' "$run/stdout" || problems+=("LoadBitmapA did not give 640x480")
  cmp -s "$run/package.out" "$stubs/package.bin" || problems+=("package differs")
  cmp -s "$run/bitmap.out" "$work/bitmap.expected" || problems+=("bitmap differs")
  cmp -s "$run/credit.out" "$work/credit.expected" || problems+=("credit line differs")
  cmp -s "$run/kept.out" "$work/kept.expected" || problems+=("string 2 differs")
  [ -s "$run/icon.out" ] || problems+=("icon group missing")
  if [ "${#problems[@]}" -eq 0 ]; then
    echo "ok $stub: package, background, credit line and the other resources load under Wine"
  else
    echo "FAIL $stub: ${problems[*]}"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
