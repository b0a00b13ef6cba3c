# The window shows the background picture: areas away from the texts and controls equal the
# picture's, and the headline and prompt are painted in white over it.

# window_painted: the window's screenshot shows the picture and the white texts; else says
# what differs and is false.
window_painted() {
    local shot="$WORK/window.png" background="$ORV_SOURCE_DIR/resources/background.bmp" area differing
    import -window "$MAIN_WINDOW" "$WORK/whole.png" || { echo "no screenshot"; return 1; }
    [ "$(identify -format '%wx%h' "$WORK/whole.png")" = "640x480" ] ||
        { echo "the window is $(identify -format '%wx%h' "$WORK/whole.png"), expected 640x480"; return 1; }
    convert "$WORK/whole.png" -crop "$((640 - 2 * FRAME))x$((480 - 2 * FRAME))+$FRAME+$FRAME" +repage "$shot"
    # Areas with no text and no control (the progress line is hidden while idle) show the
    # picture exactly, pixel for pixel, at the client area's origin.
    for area in 634x150+0+95 230x25+0+420 120x60+514+410; do
        convert "$shot" -crop "$area" +repage "$WORK/seen.png"
        convert "$background" -crop "$area" +repage "$WORK/expected.png"
        differing=$(compare -metric AE "$WORK/seen.png" "$WORK/expected.png" null: 2>&1 || true)
        [ "$differing" = 0 ] || { echo "$differing pixels of $area differ from the picture"; return 1; }
    done
    # White text over the picture in the headline band and on the prompt line.
    for area in 600x40+20+40 400x14+40+330; do
        [ "$(convert "$shot" -crop "$area" +repage -fill black +opaque white -fill white -opaque white \
            -format '%[fx:mean>0]' info:)" = 1 ] || { echo "no white text in $area"; return 1; }
    done
}

scenario() {
    demo_folders "$WORK/demo"
    local exe why deadline
    exe=$(make_installer "$WORK/demo/old" "$WORK/demo/new" setup)
    start_installer "$exe"
    # Taken again until the window is painted (a loaded machine paints late), for at most 30 s.
    deadline=$((SECONDS + 30))
    until why=$(window_painted); do
        [ "$SECONDS" -lt "$deadline" ] || fail "$why"
        sleep 0.2
    done
    click_cancel
    expect_exit 0
}
