# A file over 2 GiB (sparse) in the 32-bit prefix: verified and patched in bounded memory,
# the success box, exit 0.
scenario() {
    local size=2500000000 exe game
    python3 "$HARNESS_DIR/make_sparse_game.py" "$WORK/big" "$size"
    exe=$(make_installer "$WORK/big/old" "$WORK/big/new" setup)
    game=$(game_from "$WORK/big/old")
    start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_start
    wait_window '^Message$' 200 >/dev/null
    say_ok Message
    expect_box $'Патч установлен!\nСпасибо!'
    expect_box_count 1
    expect_exit 0
    python3 "$HARNESS_DIR/make_sparse_game.py" --is "$WORK/big" "$game" new || fail "the archive is not new"
    [ "$(stat -c %s "$game/data/archive.pak")" -eq "$size" ] || fail "the archive's size changed"
    expect_no_temp_files "$game"
}
