# Stopping a long run asks first, whether asked by Отмена (button) or by a close request,
# Alt+F4 (close). No lets the run go on; Yes ends the program with the stopped code before any
# further file changes: every file is then either wholly old or wholly new.
scenario() {
    local how=$1 files=1500 exe game
    python3 "$HARNESS_DIR/make_many_files.py" "$WORK/many" "$files"
    exe=$(make_installer "$WORK/many/old" "$WORK/many/new" setup)
    game=$(game_from "$WORK/many/old")
    start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_start
    ask_to_stop "$how"
    wait_window '^Внимание!$' >/dev/null
    expect_box $'Патч устанавливается!\nВы точно хотите отменить процесс?\nИзменения необратимы!'
    say_no 'Внимание!'

    # The run goes on: files start to change.
    local deadline=$((SECONDS + 60))
    until [ "$(python3 "$HARNESS_DIR/make_many_files.py" --count-new "$WORK/many" "$game")" -gt 0 ]; do
        [ "$SECONDS" -lt "$deadline" ] || fail "no file was patched after No"
        sleep 0.05
    done
    ask_to_stop "$how"
    wait_window '^Внимание!$' >/dev/null
    # The box holds the run: what is new now must be all that is new at the end.
    local before after
    before=$(python3 "$HARNESS_DIR/make_many_files.py" --count-new "$WORK/many" "$game")
    say_yes 'Внимание!'
    expect_exit 3 15
    after=$(python3 "$HARNESS_DIR/make_many_files.py" --count-new "$WORK/many" "$game")
    log "new files when asked: $before, at the end: $after of $files"
    [ "$after" -eq "$before" ] || fail "$((after - before)) files changed after the stop was confirmed"
    [ "$after" -lt "$files" ] || fail "the run finished before the stop"
    python3 "$HARNESS_DIR/make_many_files.py" --check-old-or-new "$WORK/many" "$game" ||
        fail "a file is neither old nor new"
    expect_box_count 2
    expect_no_temp_files "$game"
}

# ask_to_stop button|close
ask_to_stop() {
    case $1 in
    button) click_cancel ;;
    close) press_close ;;
    *) fail "unknown way to stop: $1" ;;
    esac
}
