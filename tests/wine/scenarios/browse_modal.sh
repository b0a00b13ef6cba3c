# The folder browser: COM is initialised in a single-threaded apartment at start-up, before the
# first window, and while the browser is open the main window is disabled, so Старт behind it
# does nothing: no run starts on the folder text that was there.
scenario() {
    demo_folders "$WORK/demo"
    local exe game
    exe=$(make_installer "$WORK/demo/old" "$WORK/demo/new" setup)
    game=$(game_from "$WORK/demo/old")
    WINE_TRACE_MORE=+pid,trace+ole start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_at 400 362  # Найти
    local browser
    browser=$(wait_browser)
    log "browser window $browser"
    # The browser opens over the left part of the main window and leaves Старт uncovered.
    xdotool getwindowgeometry "$browser" >&2
    click_start
    sleep 0.5
    # Were the main window enabled, that press brought it over the browser: drag it off (a
    # disabled window does not move), so the browser's own Отмена, near its bottom right
    # corner, can be pressed either way.
    client_move 600 150
    xdotool mousedown 1
    sleep 0.2
    local step
    for step in 1 2 3 4; do
        xdotool mousemove_relative -- 100 0
        sleep 0.05
    done
    xdotool mouseup 1
    sleep 0.5
    xdotool mousemove --window "$browser" 282 318
    sleep 0.2
    xdotool click 1
    wait_gone "$browser"
    # A run started behind the browser would now patch the small demo game and show its box.
    sleep 3
    expect_box_count 0
    expect_same "$game" "$WORK/demo/old"
    click_cancel
    expect_exit 0 10
    expect_sta_before_windows
}

# The id of the first visible window that is neither the main window nor a box.
wait_browser() {
    local deadline=$((SECONDS + 30)) id
    while [ "$SECONDS" -lt "$deadline" ]; do
        for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
            [ "$id" = "$MAIN_WINDOW" ] || { printf '%s' "$id"; return 0; }
        done
        sleep 0.1
    done
    fail "no folder browser within 30s"
}

# In the installer's process (the one whose browser initialised OLE), the first COM call asks
# for a single-threaded apartment (model 2) before the input method's hooks that Wine sets up
# with the first window (CoRegisterInitializeSpy).
expect_sta_before_windows() {
    local pid
    pid=$(grep -m 1 ':trace:ole:OleInitialize ' "$WINE_LOG" | cut -d: -f1)
    [ -n "$pid" ] || fail "the folder browser did not initialise OLE"
    python3 - "$WINE_LOG" "$pid" <<'PY' || fail "COM was not initialised at start-up"
import sys
path, pid = sys.argv[1], sys.argv[2]
for line in open(path, encoding="utf-8", errors="replace"):
    if not line.startswith(pid + ":"):
        continue
    if ":trace:ole:CoInitializeEx " in line:
        sys.exit(0 if line.rstrip().endswith(", 0x2") else 1)
    if ":trace:ole:CoRegisterInitializeSpy " in line:
        sys.exit(1)
sys.exit(1)
PY
}
