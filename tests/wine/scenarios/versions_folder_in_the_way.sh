# A package for two old versions with repair, over a game folder where a folder of the player's
# own stands at a changed file's name: verification stops there with "cannot open", as for a
# single version's file, and nothing is written (the folder is no missing file to restore).
scenario() {
    local v game=$WORK/game exe
    for v in 1 2 3; do
        mkdir -p "$WORK/v$v/data"
        printf 'game, version %s\r\n' "$v" >"$WORK/v$v/game.bin"
        printf 'maps of version %s\r\n' "$v" >"$WORK/v$v/data/maps.pak"
    done
    "$ORVPATCH" build "$WORK/v1" "$WORK/v2" "$WORK/v3" -o "$WORK/versions.pkg" --title "$TEST_TITLE" \
        --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --quiet --repair >&2 || fail "orvpatch build failed"
    "$ORVPATCH" installer "$WORK/versions.pkg" -o "$WORK/versions.exe" >&2 || fail "orvpatch installer failed"
    exe=$WORK/versions.exe
    mkdir -p "$game"
    cp -a "$WORK/v1/." "$game/"
    rm "$game/game.bin"
    mkdir -p "$game/game.bin/saves"
    cp -a "$game" "$WORK/before"

    start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_start
    say_ok 'Ошибка!'
    expect_box "$(winpath "$game/game.bin"):"$'\nНе могу открыть файл!'
    click_cancel
    expect_exit 3
    expect_box_count 1
    expect_same "$game" "$WORK/before"
}
