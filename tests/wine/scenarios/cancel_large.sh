# Отмена while a multi-gigabyte file is being patched: the question comes promptly, No lets
# the file go on, Yes ends the program with the file old and no temporary file.
scenario() {
    local size=3500000000 exe game temp asked answered
    python3 "$HARNESS_DIR/make_sparse_game.py" "$WORK/big" "$size"
    exe=$(make_installer "$WORK/big/old" "$WORK/big/new" setup)
    game=$(game_from "$WORK/big/old")
    temp="$game/data/.~pt/archive.pak"
    start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_start
    local deadline=$((SECONDS + 120))
    until [ -e "$temp" ]; do
        [ "$SECONDS" -lt "$deadline" ] || fail "the patch pass did not start on the archive"
        sleep 0.05
    done
    asked=$(date +%s%N)
    click_cancel
    wait_window '^Внимание!$' 5 >/dev/null
    answered=$(date +%s%N)
    log "the cancel question came $(((answered - asked) / 1000000)) ms after the click"
    say_no 'Внимание!'
    sleep 0.5
    click_cancel
    wait_window '^Внимание!$' 5 >/dev/null
    [ -e "$temp" ] || fail "the archive was finished before the second cancel; a larger file is needed"
    say_yes 'Внимание!'
    expect_exit 3 30
    expect_box_count 2
    python3 "$HARNESS_DIR/make_sparse_game.py" --is "$WORK/big" "$game" old || fail "the archive is not old"
    [ "$(stat -c %s "$game/data/archive.pak")" -eq "$size" ] || fail "the archive's size changed"
    expect_no_temp_files "$game"
}
