# The window shows the background picture: pixels away from the texts and controls equal the
# picture's, and the headline and prompt are painted in white over it.
scenario() {
    demo_folders "$WORK/demo"
    local exe shot
    exe=$(make_installer "$WORK/demo/old" "$WORK/demo/new" setup)
    start_installer "$exe"
    sleep 1
    shot="$WORK/window.png"
    import -window "$MAIN_WINDOW" "$WORK/whole.png" || fail "no screenshot"
    [ "$(identify -format '%wx%h' "$WORK/whole.png")" = "640x480" ] ||
        fail "the window is $(identify -format '%wx%h' "$WORK/whole.png"), expected 640x480"
    convert "$WORK/whole.png" -crop "$((640 - 2 * FRAME))x$((480 - 2 * FRAME))+$FRAME+$FRAME" +repage "$shot"
    local background="$ORV_SOURCE_DIR/resources/background.bmp" point
    for point in 5,5 520,110 600,200 100,300 300,420 620,470 20,470; do
        local x=${point%,*} y=${point#*,} seen expected
        seen=$(convert "$shot" -format "%[pixel:p{$x,$y}]" info:)
        expected=$(convert "$background" -format "%[pixel:p{$x,$y}]" info:)
        [ "$(convert xc:"$seen" -format '%[hex:p]' info:)" = "$(convert xc:"$expected" -format '%[hex:p]' info:)" ] ||
            fail "pixel ($x,$y) is $seen, the picture has $expected"
    done
    # White text over the picture in the headline band and on the prompt line.
    local area
    for area in 600x40+20+40 400x14+40+330; do
        [ "$(convert "$shot" -crop "$area" +repage -fill black +opaque white -fill white -opaque white \
            -format '%[fx:mean>0]' info:)" = 1 ] || fail "no white text in $area"
    done
    click_cancel
    expect_exit 0
}
