# orvpatch.exe apply in a console window of Wine: the size and CRC questions shown on the
# console read correctly in Russian, and "да" / "нет" typed on a Russian keyboard in that
# window answer them (WriteConsoleW / ReadConsoleW); keys typed before a question answer
# nothing; answers piped by cmd in the console's code page are read as such.
source "$HARNESS_DIR/tool_lib.sh"

CONSOLE_PID=""
CONSOLE_EXIT=""

# type_keys WINDOW TEXT: TEXT typed into the console window. Wine can drop the first key a
# console window gets; a typed-and-erased "x" takes its place, so TEXT arrives whole either way.
type_keys() {
    xdotool windowfocus "$1" || return 1
    sleep 0.5  # a loaded machine: the focus settles before the first key
    xdotool type x
    xdotool key BackSpace
    if [ "$2" = "^Z" ]; then
        xdotool key ctrl+z  # a Latin z: the Russian z key gives Wine no VK_Z
    else
        xdotool type --delay 60 "$2"
    fi
}

# run_console GAME [--ahead TEXT] ANSWER...: orvpatch.exe apply of $PACKAGE under wineconsole;
# each answer is typed once its question is on the console ("^Z": Ctrl+Z, the console's end of
# input). --ahead: TEXT and Enter typed as soon as the window is there, before any question; sets
# AHEAD_CHECKED when no question was on the screen yet once they were typed. Sets CONSOLE_EXIT;
# the console trace is in $WORK/console.log.
PACKAGE=""
AHEAD_CHECKED=""
run_console() {
    local game=$1 window asked=0 answer deadline ahead=""
    shift
    if [ "${1:-}" = "--ahead" ]; then
        ahead=$2
        shift 2
    fi
    WINEDEBUG=trace+console wineconsole "$(winpath "$ORVPATCH_EXE")" apply "$(winpath "$PACKAGE")" \
        "$(winpath "$game")" >"$WORK/console.out" 2>"$WORK/console.log" &
    CONSOLE_PID=$!
    INSTALLER_PID=$CONSOLE_PID  # wait_window gives up when it ends
    window=$(wait_window 'orvpatch\.exe$' 60)
    log "console window $window"
    if [ -n "$ahead" ]; then
        type_keys "$window" "$ahead"
        xdotool key Return
        sleep 0.5
        AHEAD_CHECKED=""
        transcript | grep -q 'yes/no' || AHEAD_CHECKED=1
        log "typed ahead: $ahead (before the question: ${AHEAD_CHECKED:-no})"
    fi
    # Keys typed ahead that came after the first question may have answered it already, and
    # the tool may have ended: the answers left are then not typed.
    local late_ahead=""
    [ -z "$ahead" ] || [ -n "$AHEAD_CHECKED" ] || late_ahead=1
    for answer in "$@"; do
        asked=$((asked + 1))
        deadline=$((SECONDS + 60))
        until [ "$(transcript | grep -c '^<read>$')" -ge "$asked" ]; do
            if ! kill -0 "$CONSOLE_PID" 2>/dev/null; then
                [ -n "$late_ahead" ] || fail "orvpatch.exe ended before question $asked"
                break 2
            fi
            [ "$SECONDS" -lt "$deadline" ] || fail "question $asked was not asked within 60s"
            sleep 0.2
        done
        if ! type_keys "$window" "$answer"; then
            [ -n "$late_ahead" ] && ! kill -0 "$CONSOLE_PID" 2>/dev/null || fail "answer $asked could not be typed"
            log "orvpatch.exe ended after the keys typed ahead; answer $asked not typed"
            break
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
    PACKAGE=$WORK/demo.pkg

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

    # Keys typed while the tool works answer nothing: "да" and Enter typed during a long
    # verification (a sparse 1 GiB file first) are discarded, and the question waits for "нет".
    mkdir -p "$WORK/long"
    cp -a "$WORK/demo/old" "$WORK/long/old"
    cp -a "$WORK/demo/new" "$WORK/long/new"
    truncate -s 1G "$WORK/long/old/Big.dat"
    cp --sparse=always "$WORK/long/old/Big.dat" "$WORK/long/new/Big.dat"
    printf 'z' >>"$WORK/long/new/Big.dat"
    "$ORVPATCH" build "$WORK/long/old" "$WORK/long/new" -o "$WORK/long.pkg" --title "$TEST_TITLE" \
        --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --quiet || fail "build of the long package failed"
    PACKAGE=$WORK/long.pkg
    local long="$WORK/Долгая игра"
    cp -a --sparse=always "$WORK/long/old" "$long"
    printf 'x' >>"$long/Quorvel.exe"
    run_console "$long" --ahead "да" "нет"
    [ "$CONSOLE_EXIT" -eq 3 ] || fail "typed ahead да, answered нет: exit $CONSOLE_EXIT, expected 3: $(transcript)"
    if [ -n "$AHEAD_CHECKED" ]; then
        [ "$(transcript | grep -c '^<read>$')" -eq 1 ] || fail "the keys typed ahead answered a question: $(transcript)"
        expect_question 1 "Размер файла отличается от оригинального!"
    else
        log "the verification ended before the keys typed ahead arrived; their discarding is not checked"
    fi
    cmp -s "$long/Big.dat" "$WORK/long/old/Big.dat" || fail "answered нет, yet Big.dat changed"

    # An answer piped by cmd arrives in the console's code page (866 under a Russian locale),
    # not in UTF-8: "да" from echo is yes to the size question, so the CRC question follows,
    # and the end of the input answers it no.
    PACKAGE=$WORK/demo.pkg
    local piped="$WORK/piped" code=0
    cp -a "$WORK/demo/old" "$piped"
    printf 'x' >>"$piped/Quorvel.exe"
    wineconsole cmd /c "echo да| $(winpath "$ORVPATCH_EXE") apply $(winpath "$PACKAGE") $(winpath "$piped") >$(winpath "$WORK/piped.out") 2>&1" \
        >"$WORK/cmd.out" 2>"$WORK/cmd.log" || code=$?
    tr -d '\r' <"$WORK/piped.out" >"$WORK/piped.txt"
    log "echo да| orvpatch.exe apply: exit $code"
    [ "$code" -eq 3 ] || fail "echo да|: exit $code, expected 3: $(cat "$WORK/piped.txt")"
    grep -qF 'yes/no (y/n)? да' "$WORK/piped.txt" || fail "echo да|: the answer did not read да: $(cat "$WORK/piped.txt")"
    grep -qF 'Не совпадает CRC!' "$WORK/piped.txt" || fail "echo да| was not taken as yes: $(cat "$WORK/piped.txt")"
    grep -qF '(end of input: no)' "$WORK/piped.txt" || fail "echo да|: the CRC question was not answered by the end of input"
    diff -r -x Quorvel.exe "$piped" "$WORK/demo/old" >&2 || fail "echo да|: files changed"
}
