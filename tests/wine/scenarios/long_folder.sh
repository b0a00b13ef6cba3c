# A game folder far longer than the folder box, typed with blanks around it: the box scrolls
# and keeps every character, the run uses the folder without the blanks and patches it, and at
# the final box the progress line shows the deep file's own name, the path's middle shortened.
# With the argument "short", a short folder with the blanks: they are dropped all the same (its
# path may still be too long for the line, which then is shortened too).
scenario() {
    local length=${1:-long}
    i686-w64-mingw32-gcc -O1 -o "$WORK/window_command.exe" "$HARNESS_DIR/window_command.c" ||
        fail "cannot build window_command.exe"
    local old="$WORK/pair/old" new="$WORK/pair/new" deep='data/maps/episode one/the last level.map'
    mkdir -p "$old/$(dirname "$deep")" "$new/$(dirname "$deep")"
    printf 'old level' >"$old/$deep"
    printf 'the new level, longer' >"$new/$deep"
    printf 'same' >"$old/readme.txt"
    printf 'same' >"$new/readme.txt"
    local exe game typed shown whole
    exe=$(make_installer "$old" "$new" setup)
    game="$WORK/a folder name long enough to pass the folder box/Quorvel Gold Edition"
    [ "$length" = short ] && game="$WORK/game"
    mkdir -p "$game"
    cp -a "$old/." "$game/"
    typed="  $(winpath "$game")  "
    [ "$length" = short ] || [ "${#typed}" -ge 78 ] || fail "the typed folder has only ${#typed} characters"
    start_installer "$exe"
    type_folder "$typed"
    shown=$(wine "$WORK/window_command.exe" folder | tr -d '\r')
    [ "$shown" = "$typed" ] || fail "the folder box holds \"$shown\"; typed \"$typed\""
    click_start
    wait_window '^Message$' >/dev/null
    shown=$(wine "$WORK/window_command.exe" progress | tr -d '\r')
    whole="Обработка $(winpath "$game")\\${deep//\//\\}"
    log "progress line: $shown"
    case $shown in
    "Обработка Z:"*'\the last level.map') ;;
    *) fail "the progress line shows \"$shown\", not the start and the file of \"$whole\"" ;;
    esac
    if [ "$length" = long ]; then
        case $shown in
        *...*) ;;
        *) fail "the progress line was not shortened: $shown" ;;
        esac
        [ "${#shown}" -lt "${#whole}" ] || fail "the progress line was not shortened: $shown"
    fi
    say_ok Message
    expect_box $'Патч установлен!\nСпасибо!'
    expect_box_count 1
    expect_exit 0
    expect_same "$game" "$new"
    expect_no_temp_files "$game"
}
