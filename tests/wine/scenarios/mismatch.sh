# A file whose size (size) or content (crc) differs from the package's: the question names it;
# No leaves every file as it was, Yes waives the comparison and patches, and a result that is
# not the new version is left as it was and named. A file of another size has another CRC too,
# so Yes to the size question is followed by the CRC question.
scenario() {
    local kind=$1 answer=$2 exe game changed original
    demo_folders "$WORK/demo"
    exe=$(make_installer "$WORK/demo/old" "$WORK/demo/new" setup)
    game=$(game_from "$WORK/demo/old")
    changed="$game/data/config.ini"
    original="$WORK/demo/old/data/config.ini"
    case $kind in
    size) printf 'extra=1\r\n' >>"$changed" ;;
    crc) sed -i 's/language=ru/language=en/' "$changed" ;;
    esac
    local questions=()
    [ "$kind" = crc ] || questions+=("$(winpath "$changed"):"$'\n'"Размер файла отличается от оригинального!"$'\n'"Ваш файл: $(stat -c %s "$changed"), оригинальный: $(stat -c %s "$original")"$'\n'"Применить патч в любом случае?"$'\n'"Рекомендуется выбрать НЕТ")
    questions+=("$(winpath "$changed"):"$'\n'"Не совпадает CRC!"$'\n'"Ваш файл: $(crc_of "$changed"), оригинал: $(crc_of "$original")"$'\n'"Отключить проверку CRC?"$'\n'"Рекомендуется выбрать НЕТ")
    cp -a "$game" "$WORK/before"

    start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_start
    if [ "$answer" = no ]; then
        say_no 'Ошибка!'
        expect_box "${questions[0]}"
        # Back to idle: nothing was written and cancel ends at once, with the code of a run
        # stopped before its end.
        click_cancel
        expect_exit 3
        expect_box_count 1
        expect_same "$game" "$WORK/before"
    else
        local question
        for question in "${questions[@]}"; do
            say_yes 'Ошибка!'
            expect_box "$question"
        done
        if [ "$kind" = crc ]; then
            # The package's changes on the player's own content are not the new version: the
            # file is left as it was and named, never reported as installed.
            say_ok 'Ошибка!'
            expect_box "$(winpath "$changed"):"$'\nCRC нового файла не совпадает с CRC из патча!\nФайл оставлен без изменений.'
            say_ok 'Error!'
            say_ok Message
            expect_box $'Патч установлен с ошибками!\nНе обновлено файлов: 1.\nЭти файлы оставлены без изменений.'
            expect_box_count $((${#questions[@]} + 3))
            expect_exit 2
            cmp "$changed" "$WORK/before/data/config.ini" || fail "the waived file was changed"
        else
            # What the player added lies under the records of the new tail: the new version.
            say_ok Message
            expect_box $'Патч установлен!\nСпасибо!'
            expect_box_count $((${#questions[@]} + 1))
            expect_exit 0
        fi
        rm "$changed" "$WORK/demo/new/data/config.ini"
        expect_same "$game" "$WORK/demo/new"
    fi
    expect_no_temp_files "$game"
}
