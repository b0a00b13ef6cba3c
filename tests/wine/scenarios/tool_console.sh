# orvpatch.exe apply in a console window of Wine: the size and CRC questions shown on the
# console read correctly in Russian, and "да" / "нет" typed on a Russian keyboard in that
# window answer them (the console bridge's WriteConsoleW / ReadConsoleW path).
source "$HARNESS_DIR/tool_lib.sh"

CONSOLE_PID=""
CONSOLE_EXIT=""

# run_console GAME ANSWER...: orvpatch.exe apply under wineconsole; each answer is typed once
# its question is on the console ("^Z": Ctrl+Z, the console's end of input). Sets CONSOLE_EXIT; the console trace is in $WORK/console.log.
run_console() {
    local game=$1 window asked=0 answer deadline
    shift
    WINEDEBUG=trace+console wineconsole "$(winpath "$ORVPATCH_EXE")" apply "$(winpath "$WORK/demo.pkg")" \
        "$(winpath "$game")" >"$WORK/console.out" 2>"$WORK/console.log" &
    CONSOLE_PID=$!
    INSTALLER_PID=$CONSOLE_PID  # wait_window gives up when it ends
    window=$(wait_window 'orvpatch\.exe$' 60)
    log "console window $window"
    for answer in "$@"; do
        asked=$((asked + 1))
        deadline=$((SECONDS + 60))
        until [ "$(transcript | grep -c '^<read>$')" -ge "$asked" ]; do
            kill -0 "$CONSOLE_PID" 2>/dev/null || fail "orvpatch.exe ended before question $asked"
            [ "$SECONDS" -lt "$deadline" ] || fail "question $asked was not asked within 60s"
            sleep 0.2
        done
        xdotool windowfocus "$window"
        sleep 0.2
        # Wine can drop the first key a console window gets; a typed-and-erased "x" takes
        # its place, so the answer arrives whole either way.
        xdotool type x
        xdotool key BackSpace
        if [ "$answer" = "^Z" ]; then
            xdotool key ctrl+z  # a Latin z: the Russian z key gives Wine no VK_Z
        else
            xdotool type --delay 60 "$answer"
        fi
        import -window "$window" "$WORK/answer$asked.png" 2>/dev/null || true
        log "answer $asked: $answer"
        xdotool key Return
    done
    deadline=$((SECONDS + 60))
    while kill -0 "$CONSOLE_PID" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || fail "orvpatch.exe did not end within 60s"
        sleep 0.1
    done
    CONSOLE_EXIT=0
    wait "$CONSOLE_PID" || CONSOLE_EXIT=$?
    CONSOLE_PID=""
    INSTALLER_PID=""
    log "orvpatch.exe ended with $CONSOLE_EXIT"
    wait_gone "$window"
}

# The console text so far, each ReadConsoleW as a line "<read>".
transcript() { python3 "$HARNESS_DIR/console_log.py" "$WORK/console.log" | tr '\r' '\n'; }

# expect_question N TEXT: the text before the N-th read ends with the prompt (the keyboard is
# read only once the question is on the screen) and holds TEXT as a whole line. Wine's trace
# cuts long writes short; a question it cut is not checked.
expect_question() {
    local text
    text=$(transcript | awk -v n="$1" '/^<read>$/ { if (++seen == n) exit; next } seen == n - 1')
    if printf '%s' "$text" | grep -qF '<cut>'; then
        log "the console trace cut question $1 short; its text is not checked"
        return 0
    fi
    printf '%s' "$text" | tail -n 1 | grep -qxF 'yes/no (y/n)? ' || fail "question $1 was read before its prompt: $text"
    printf '%s\n' "$text" | grep -qxF -- "$2" || fail "question $1 did not show \"$2\": $text"
}

scenario() {
    command -v setxkbmap >/dev/null || fail "setxkbmap is missing (scripts/setup.sh installs it)"
    # A Russian keyboard, before Wine reads the layout: xdotool types Cyrillic on its own keys.
    setxkbmap ru || fail "setxkbmap ru failed"
    demo_folders "$WORK/demo"
    "$ORVPATCH" build "$WORK/demo/old" "$WORK/demo/new" -o "$WORK/demo.pkg" --title "$TEST_TITLE" \
        --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --quiet || fail "build failed"
    local game="$WORK/Игра"
    cp -a "$WORK/demo/old" "$game"
    printf 'x' >>"$game/Quorvel.exe"
    local size crc
    size=$(stat -c %s "$game/Quorvel.exe")

    # "нет" to the size question: stopped, nothing written.
    run_console "$game" "нет"
    [ "$CONSOLE_EXIT" -eq 3 ] || fail "answered нет: exit $CONSOLE_EXIT, expected 3"
    expect_question 1 "Размер файла отличается от оригинального!"
    expect_question 1 "Ваш файл: $size, оригинальный: $((size - 1))"
    expect_question 1 "[Ошибка!] Z:${game//\//\\}\\Quorvel.exe:"
    [ "$(transcript | grep -c '^<read>$')" -eq 1 ] || fail "more than one question after нет: $(transcript)"
    diff -r -x Quorvel.exe "$game" "$WORK/demo/old" >&2 || fail "answered нет, yet files changed"

    # Ctrl+Z: the end of the input, taken as no.
    run_console "$game" "^Z"
    [ "$CONSOLE_EXIT" -eq 3 ] || fail "answered Ctrl+Z: exit $CONSOLE_EXIT, expected 3"
    transcript | grep -qxF '(end of input: no)' || fail "Ctrl+Z was not taken as the end of input: $(transcript)"
    diff -r -x Quorvel.exe "$game" "$WORK/demo/old" >&2 || fail "answered Ctrl+Z, yet files changed"

    # "ДА" to the size question, "да" to the CRC one: patched.
    crc=$(crc_of "$game/Quorvel.exe")
    run_console "$game" "ДА" "да"
    [ "$CONSOLE_EXIT" -eq 0 ] || fail "answered ДА and да: exit $CONSOLE_EXIT: $(transcript)"
    expect_question 2 "Не совпадает CRC!"
    expect_question 2 "Ваш файл: $crc, оригинал: $(crc_of "$WORK/demo/old/Quorvel.exe")"
    expect_same "$game" "$WORK/demo/new"
    expect_no_temp_files "$game"
    transcript | grep -q '^\[Message\] Патч установлен!\|<cut>' || fail "no closing box on the console: $(transcript)"
}
