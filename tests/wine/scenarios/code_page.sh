# On a system whose ANSI code page is not 1251 (here 1252, as an English or Western Windows
# has it): the title, the boxes and the progress line read in Russian, and a game whose
# folder and files have Cyrillic names, pre-filled from the registry, is found and patched;
# the CRC question names the file as it is, and answered No leaves everything as it was.
scenario() {
    export LC_ALL=C.UTF-8
    mkdir -p "$WORK/old/Данные" "$WORK/new/Данные"
    printf 'уровень 1, версия 1.0\n' >"$WORK/old/Данные/Первый.map"
    printf 'уровень 1, версия 1.1, исправлен\n' >"$WORK/new/Данные/Первый.map"
    printf 'старый\n' >"$WORK/old/Ёлка.cfg"
    printf 'новый, другой\n' >"$WORK/new/Ёлка.cfg"
    printf 'ёлка\n' >"$WORK/new/Данные/Ёлка.txt"
    local exe game="$WORK/Игра" crc
    "$ORVPATCH" build "$WORK/old" "$WORK/new" -o "$WORK/setup.pkg" --title "$TEST_TITLE" --names cp1251 \
        --reg-key 'SOFTWARE\Quorvel\Game' --reg-value Folder --quiet >&2 || fail "orvpatch build failed"
    "$ORVPATCH" installer "$WORK/setup.pkg" -o "$WORK/setup.exe" >&2 || fail "orvpatch installer failed"
    exe=$WORK/setup.exe
    cp -a "$WORK/old" "$game"
    # The player's own Ёлка.cfg, of the same size: its CRC question names it.
    printf 'СТАРЫЙ\n' >"$game/Ёлка.cfg"
    crc=$(crc_of "$game/Ёлка.cfg")
    wine reg add 'HKLM\SOFTWARE\Quorvel\Game' /v Folder /d "$(winpath "$game")" /f >/dev/null 2>&1 ||
        fail "wine reg add failed"
    # The window is found by its title in Russian.
    start_installer "$exe"
    click_start
    say_no 'Ошибка!'
    expect_box "$(winpath "$game")\\Ёлка.cfg:"$'\nНе совпадает CRC!\nВаш файл: '"$crc"', оригинал: '"$(crc_of "$WORK/old/Ёлка.cfg")"$'\nОтключить проверку CRC?\nРекомендуется выбрать НЕТ'
    expect_same "$game/Данные" "$WORK/old/Данные"
    cp "$WORK/old/Ёлка.cfg" "$game/Ёлка.cfg"
    click_start
    say_ok Message
    expect_box $'Патч установлен!\nСпасибо!'
    expect_exit 0
    expect_same "$game" "$WORK/new"
}
