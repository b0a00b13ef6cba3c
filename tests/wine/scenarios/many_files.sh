# Thousands of small changed files: every one becomes new, and the installer's time from
# Старт to its final box is logged beside `orvpatch apply`'s on the same folder.
scenario() {
    local files=2500 exe game started finished installer_ms apply_ms
    python3 "$HARNESS_DIR/make_many_files.py" "$WORK/many" "$files"
    exe=$(make_installer "$WORK/many/old" "$WORK/many/new" setup)
    game=$(game_from "$WORK/many/old")
    mkdir -p "$WORK/apply"
    cp -a "$WORK/many/old/." "$WORK/apply/"
    started=$(date +%s%N)
    "$ORVPATCH" apply "$WORK/setup.pkg" "$WORK/apply" --yes >/dev/null || fail "orvpatch apply failed"
    finished=$(date +%s%N)
    apply_ms=$(((finished - started) / 1000000))

    start_installer "$exe"
    type_folder "$(winpath "$game")"
    started=$(date +%s%N)
    click_start
    wait_window '^Message$' 200 >/dev/null
    finished=$(date +%s%N)
    installer_ms=$(((finished - started) / 1000000))
    say_ok Message
    expect_exit 0
    log "$files files: installer ${installer_ms} ms, orvpatch apply ${apply_ms} ms"
    [ "$(python3 "$HARNESS_DIR/make_many_files.py" --count-new "$WORK/many" "$game")" -eq "$files" ] ||
        fail "not every file is new"
    expect_no_temp_files "$game"
}
