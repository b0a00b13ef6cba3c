# A run goes on while the window is minimized (no part of it is repainted then): minimized
# right after Старт, every file becomes new with the window still minimized, and the success
# box brings the window back.
scenario() {
    local files=1500 exe game deadline count
    i686-w64-mingw32-gcc -O1 -o "$WORK/window_command.exe" "$HARNESS_DIR/window_command.c" ||
        fail "cannot build window_command.exe"
    python3 "$HARNESS_DIR/make_many_files.py" "$WORK/many" "$files"
    exe=$(make_installer "$WORK/many/old" "$WORK/many/new" setup)
    game=$(game_from "$WORK/many/old")
    start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_start
    [ "$(wine "$WORK/window_command.exe" minimize | tr -d '\r')" = iconic ] || fail "the window did not minimize"
    log "minimized with $(python3 "$HARNESS_DIR/make_many_files.py" --count-new "$WORK/many" "$game") files new"
    deadline=$((SECONDS + 120))
    # The window's state first: the final box may restore it as soon as the last file is new.
    local state
    while state=$(wine "$WORK/window_command.exe" state | tr -d '\r')
        count=$(python3 "$HARNESS_DIR/make_many_files.py" --count-new "$WORK/many" "$game")
        [ "$count" -lt "$files" ]; do
        [ "$SECONDS" -lt "$deadline" ] || fail "minimized, the run stopped at $count of $files files"
        [ "$state" = iconic ] || fail "the window was restored during the run, at $count files"
        sleep 0.5
    done
    log "every file new while minimized"
    wait_window '^Message$' >/dev/null
    [ "$(wine "$WORK/window_command.exe" state | tr -d '\r')" = shown ] || fail "the final box left the window minimized"
    say_ok Message
    expect_box $'Патч установлен!\nСпасибо!'
    expect_box_count 1
    expect_exit 0
    expect_no_temp_files "$game"
}
