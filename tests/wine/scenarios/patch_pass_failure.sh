# Files that fail in the patch pass: one removed after it was verified (it cannot be opened),
# and one whose CRC question was answered Yes, whose result then is not the new version (it is
# left as it was). Each is reported with the "Error!" box, the other files are patched, and the
# final box says how many were not updated (exit code 2).
scenario() {
    demo_folders "$WORK/demo"
    local exe game gone waived
    exe=$(make_installer "$WORK/demo/old" "$WORK/demo/new" setup)
    game=$(game_from "$WORK/demo/old")
    gone="$game/data/config.ini"
    waived="$game/readme.txt"
    # Entries go in name order; readme.txt's CRC question comes after config.ini was verified,
    # and holds the run while the test removes config.ini. Its first letter is the player's.
    printf 'q' | dd of="$waived" bs=1 count=1 conv=notrunc status=none
    cp "$waived" "$WORK/waived"

    start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_start
    wait_window '^Ошибка!$' >/dev/null
    rm "$gone"
    say_yes 'Ошибка!'
    say_ok 'Ошибка!'
    say_ok 'Error!'
    say_ok 'Ошибка!'
    say_ok 'Error!'
    say_ok 'Message'
    wait_exit
    expect_box "$(winpath "$gone"):"$'\nНе могу открыть файл!'
    expect_box "$(winpath "$waived"):"$'\nCRC нового файла не совпадает с CRC из патча!\nФайл оставлен без изменений.'
    expect_box $'Ошибка во врмея установки патча!\nФайлы игры могут быть повреждены!\nПроцесс продолжится после нажатия кнопки...'
    expect_box $'Патч установлен с ошибками!\nНе обновлено файлов: 2.\nЭти файлы оставлены без изменений.'
    expect_box_count 6
    [ "$INSTALLER_EXIT" -eq 2 ] || fail "exit code $INSTALLER_EXIT, expected 2"

    [ ! -e "$gone" ] || fail "$gone came back"
    cmp "$waived" "$WORK/waived" || fail "the waived readme.txt was changed"
    cmp "$game/Quorvel.exe" "$WORK/demo/new/Quorvel.exe" || fail "Quorvel.exe not patched"
    cmp "$game/data/levels/level02.map" "$WORK/demo/new/data/levels/level02.map" ||
        fail "level02.map not written"
    expect_no_temp_files "$game"
}
