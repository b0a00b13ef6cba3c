# Pressing the left button on the picture and moving the mouse drags the window.
scenario() {
    demo_folders "$WORK/demo"
    local exe before after
    exe=$(make_installer "$WORK/demo/old" "$WORK/demo/new" setup)
    start_installer "$exe"
    before=$(xdotool getwindowgeometry --shell "$MAIN_WINDOW" | grep -E '^[XY]=' | tr '\n' ' ')
    client_move 600 150
    xdotool mousedown 1
    sleep 0.2
    local step
    for step in 1 2 3 4 5; do
        xdotool mousemove_relative -- 12 8
        sleep 0.05
    done
    xdotool mouseup 1
    sleep 0.5
    after=$(xdotool getwindowgeometry --shell "$MAIN_WINDOW" | grep -E '^[XY]=' | tr '\n' ' ')
    log "before: $before after: $after"
    local x0 y0 x1 y1
    read -r x0 y0 <<<"$(sed 's/X=//; s/Y=//' <<<"$before")"
    read -r x1 y1 <<<"$(sed 's/X=//; s/Y=//' <<<"$after")"
    [ $((x1 - x0)) -eq 60 ] && [ $((y1 - y0)) -eq 40 ] ||
        fail "the window moved by ($((x1 - x0)),$((y1 - y0))), expected (60,40)"
    # A press on a control does not move it.
    client_move 190 360
    xdotool mousedown 1 mousemove_relative -- 30 30 mouseup 1
    sleep 0.5
    [ "$(xdotool getwindowgeometry --shell "$MAIN_WINDOW" | grep -E '^[XY]=' | tr '\n' ' ')" = "$after" ] ||
        fail "a press on the folder box moved the window"
    click_cancel
    expect_exit 0
}
