# Stopping while the package's check runs beside the run: a compact package whose large new
# file goes into a new folder, so that the run waits for the check before it makes the folder
# (the line says "Проверка данных патча N%"). Отмена (button) or Alt+F4 (close) asks at once;
# No lets the run go on to its end; Yes, asked again at once in a second run, ends the program
# promptly (the check's thread stopped, not waited for to its end) with nothing changed; and
# where the run has nothing to change, its final box waits for the check and asking still works.
scenario() {
    local how=$1 exe game asked answered
    mkdir -p "$WORK/pair/old/data" "$WORK/pair/new/data" "$WORK/pair/new/extra"
    head -c 4096 /dev/urandom >"$WORK/pair/old/data/keep.bin"
    cp "$WORK/pair/old/data/keep.bin" "$WORK/pair/new/data/keep.bin"
    head -c 300000000 /dev/urandom | base64 -w 0 >"$WORK/pair/new/extra/large.txt"
    "$ORVPATCH" build "$WORK/pair/old" "$WORK/pair/new" -o "$WORK/setup.pkg" --title "$TEST_TITLE" \
        --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --compact --quiet >&2 || fail "orvpatch build --compact failed"
    "$ORVPATCH" installer "$WORK/setup.pkg" -o "$WORK/setup.exe" >&2 || fail "orvpatch installer failed"
    rm -f "$WORK/setup.pkg"
    exe=$WORK/setup.exe

    # No: the run goes on and ends as ever.
    game=$(game_from "$WORK/pair/old")
    start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_start
    ask_to_stop "$how"
    wait_window '^Внимание!$' 5 >/dev/null
    expect_box $'Патч устанавливается!\nВы точно хотите отменить процесс?\nИзменения необратимы!'
    say_no 'Внимание!'
    say_ok Message
    expect_box $'Патч установлен!\nСпасибо!'
    expect_exit 0 60
    expect_same "$game" "$WORK/pair/new"

    # Yes: the program ends before the check could have, and the folder is as it was.
    rm -rf "$game"
    game=$(game_from "$WORK/pair/old")
    start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_start
    ask_to_stop "$how"
    wait_window '^Внимание!$' 5 >/dev/null
    answered=$(date +%s%N)
    say_yes 'Внимание!'
    expect_exit 3 15
    asked=$(date +%s%N)
    log "the program ended $(((asked - answered) / 1000000)) ms after Yes"
    expect_box_count 1
    expect_same "$game" "$WORK/pair/old"
    expect_no_temp_files "$game"

    # A folder that is new already: the run changes nothing and its final box waits for the
    # check; asking meanwhile, and No, still end with that box.
    rm -rf "$game"
    mkdir -p "$game"
    cp -a "$WORK/pair/new/." "$game/"
    start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_start
    ask_to_stop "$how"
    wait_window '^Внимание!$' 5 >/dev/null
    say_no 'Внимание!'
    say_ok Message
    expect_box $'Патч установлен!\nСпасибо!'
    expect_exit 0 60
    expect_same "$game" "$WORK/pair/new"
}

# ask_to_stop button|close
ask_to_stop() {
    case $1 in
    button) click_cancel ;;
    close) press_close ;;
    *) fail "unknown way to stop: $1" ;;
    esac
}
