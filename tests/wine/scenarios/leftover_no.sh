# A folder where an interrupted replacement left bin\engine.dll missing and its new content
# under the temporary name (bin\.~pt\engine.dll), and a later file that is the player's: its
# question answered No stops the run in verification, and the folder is exactly as it was (the
# temporary file not renamed). Answered Yes, the file takes its name, and the run goes on.
scenario() {
    demo_folders "$WORK/demo"
    python3 "$ORV_SOURCE_DIR/tests/wine/make_delta_folders.py" "$WORK/demo"
    "$ORVPATCH" build "$WORK/demo/old" "$WORK/demo/new" -o "$WORK/compact.pkg" --title "$TEST_TITLE" \
        --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --compact --quiet >&2 || fail "orvpatch build --compact failed"
    "$ORVPATCH" installer "$WORK/compact.pkg" -o "$WORK/compact.exe" >&2 || fail "orvpatch installer failed"
    local game
    game=$(game_from "$WORK/demo/old")
    rm "$game/bin/engine.dll"
    mkdir "$game/bin/.~pt"
    cp "$WORK/demo/new/bin/engine.dll" "$game/bin/.~pt/engine.dll"
    printf 'q' | dd of="$game/readme.txt" bs=1 count=1 conv=notrunc status=none
    cp -a "$game" "$WORK/before"

    start_installer "$WORK/compact.exe"
    type_folder "$(winpath "$game")"
    click_start
    say_no 'Ошибка!'
    expect_box "$(winpath "$game/readme.txt"):"$'\n'"Не совпадает CRC!"$'\n'"Ваш файл: $(crc_of "$game/readme.txt"), оригинал: $(crc_of "$WORK/demo/old/readme.txt")"$'\n'"Отключить проверку CRC?"$'\n'"Рекомендуется выбрать НЕТ"
    click_cancel
    expect_exit 3
    expect_box_count 1
    expect_same "$game" "$WORK/before"

    # Yes: the replacement is completed; readme.txt, the player's, is not the new version.
    start_installer "$WORK/compact.exe"
    type_folder "$(winpath "$game")"
    click_start
    say_yes 'Ошибка!'
    say_ok 'Ошибка!'
    say_ok 'Error!'
    say_ok Message
    expect_exit 2
    cmp "$game/bin/engine.dll" "$WORK/demo/new/bin/engine.dll" || fail "engine.dll did not take its name"
    [ ! -e "$game/bin/.~pt" ] || fail "the temporary folder was left"
}
