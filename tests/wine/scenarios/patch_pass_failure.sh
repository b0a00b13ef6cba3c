# Files that fail in the patch pass: one removed after it was verified (it cannot be opened),
# one new file whose place is taken by a folder (it cannot be written). Each is reported with
# the "Error!" box, the other files are patched, and the final box says how many were not
# updated (exit code 2).
scenario() {
    demo_folders "$WORK/demo"
    local exe game gone blocked waived
    exe=$(make_installer "$WORK/demo/old" "$WORK/demo/new" setup)
    game=$(game_from "$WORK/demo/old")
    gone="$game/data/config.ini"
    blocked="$game/data/levels/level02.map"
    waived="$game/readme.txt"
    mkdir "$blocked"
    # Entries go in name order; readme.txt's size question (then its CRC question) comes
    # after config.ini was verified, and holds the run while the test removes config.ini.
    printf 'x' >>"$waived"

    start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_start
    wait_window '^Ошибка!$' >/dev/null
    rm "$gone"
    say_yes 'Ошибка!'
    say_yes 'Ошибка!'
    say_ok 'Ошибка!'
    say_ok 'Error!'
    say_ok 'Ошибка!'
    say_ok 'Error!'
    say_ok 'Message'
    wait_exit
    expect_box "$(winpath "$gone"):"$'\nНе могу открыть файл!'
    expect_box "$(winpath "$blocked"):"$'\nНе могу записать файл!\nФайл оставлен без изменений.'
    expect_box $'Ошибка во врмея установки патча!\nФайлы игры могут быть повреждены!\nПроцесс продолжится после нажатия кнопки...'
    expect_box $'Патч установлен с ошибками!\nНе обновлено файлов: 2.\nЭти файлы оставлены без изменений.'
    expect_box_count 7
    [ "$INSTALLER_EXIT" -eq 2 ] || fail "exit code $INSTALLER_EXIT, expected 2"

    [ ! -e "$gone" ] || fail "$gone came back"
    [ -d "$blocked" ] || fail "$blocked is no longer the folder it was"
    cmp "$game/Quorvel.exe" "$WORK/demo/new/Quorvel.exe" || fail "Quorvel.exe not patched"
    cmp "$game/data/levels/level01.map" "$WORK/demo/new/data/levels/level01.map" ||
        fail "level01.map not patched"
    expect_no_temp_files "$game"
}
