#!/usr/bin/env bash
# The main job: builds everything, makes the demo installer from the demo game's folders,
# records a demo install folder in a fresh Wine registry and runs the installer under Wine.
# With a display the installer's window is yours to use; without one the script starts its
# own Xvfb, saves a screenshot of the window (out/demo/screenshot.png; the tracked
# docs/screenshot.png is left alone), clicks Start and answers the success box. Either way it
# prints where the patched demo folder is.
# ORV_BUILD_DIR chooses the build folder (default: build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORV_BUILD_DIR:-$root/build}"
out="$root/out/demo"
prefix="/tmp/wine-orv-demo-$(id -u)"
title="Демо-патч Quorvel 1.1"
reg_key='SOFTWARE\Quorvel'
reg_value=InstallPath

say() { printf 'demo: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

xvfb_pid=""
installer_pid=""
cleanup() {
    if [ -n "$installer_pid" ] && kill -0 "$installer_pid" 2>/dev/null; then kill "$installer_pid" || true; fi
    if [ -d "$prefix" ]; then WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
}
trap cleanup EXIT

say "building in $build"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
orvpatch="$build/tools/orvpatch/orvpatch"

say "making the demo game folders and installer in $out"
rm -rf "$out"
mkdir -p "$out"
python3 "$root/scripts/make_demo_folders.py" "$out"
"$orvpatch" build "$out/old" "$out/new" -o "$out/demo.pkg" --title "$title" \
    --reg-key "$reg_key" --reg-value "$reg_value"
"$orvpatch" installer "$out/demo.pkg" -o "$out/setup.exe"
cp -a "$out/old" "$out/game"

say "preparing a fresh Wine prefix $prefix"
export WINEPREFIX="$prefix" LC_ALL=ru_RU.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$prefix"
env -u DISPLAY WINEARCH=win32 wineboot --init >/dev/null 2>&1
game_windows="Z:${out//\//\\}\\game"
wine reg add "HKLM\\$reg_key" /v "$reg_value" /d "$game_windows" /f >/dev/null 2>&1
if [ -z "${DISPLAY:-}" ]; then
    # Without a window manager Wine draws the frames itself.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
fi
wineserver --wait

# wait_window REGEX: the id of the first visible window so named, within 60 seconds.
wait_window() {
    local id="" i
    for i in $(seq 600); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
        [ -n "$id" ] && { printf '%s' "$id"; return 0; }
        kill -0 "$installer_pid" 2>/dev/null || die "the installer ended early"
        sleep 0.1
    done
    die "no window named /$1/"
}

if [ -n "${DISPLAY:-}" ]; then
    say "running the installer on $DISPLAY; the folder box holds the demo folder, press Старт"
    status=0
    wine "$out/setup.exe" || status=$?
else
    display_file="$out/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
    [ -s "$display_file" ] || die "Xvfb did not start"
    export DISPLAY=":$(tr -d '\n' <"$display_file")"
    say "no display: running the installer on its own Xvfb $DISPLAY"
    wine "$out/setup.exe" >/dev/null 2>&1 &
    installer_pid=$!
    window=$(wait_window "^$title\$")
    sleep 1
    import -window "$window" "$out/screenshot.png"
    say "screenshot of the window: $out/screenshot.png"
    # Start, at its client position inside Wine's 3-pixel dialog frame.
    xdotool mousemove --window "$window" 513 365 click 1
    box=$(wait_window '^Message$')
    xdotool windowfocus "$box"
    sleep 0.1
    xdotool key Return
    status=0
    wait "$installer_pid" || status=$?
    installer_pid=""
fi

say "the installer ended with exit code $status"
if diff -r "$out/game" "$out/new" >/dev/null; then
    say "the patched demo folder is $out/game (now the same as $out/new)"
else
    say "the demo folder $out/game is not the same as $out/new"
    exit 1
fi
