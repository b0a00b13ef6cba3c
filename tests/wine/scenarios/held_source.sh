# Two files that swap contents in one step of a compact update (a.dat made from b.dat, then
# b.dat's own delta); once verification has passed them, another program holds a.dat open as
# a running game does (read and write sharing, no delete sharing), so it cannot be replaced.
# a.dat is named and left as it was, and b.dat, its source, is not replaced either ("Файл не
# заменён"): both stay old (exit code 2), and a run after the program let go patches both.
scenario() {
    local old="$WORK/old" new="$WORK/new" game="$WORK/game" exe holder
    mkdir -p "$old" "$new" "$game"
    head -c 20000 /dev/urandom >"$old/a.dat"
    head -c 30000 /dev/urandom >"$old/b.dat"
    cp "$old/b.dat" "$new/a.dat"
    cp "$old/a.dat" "$new/b.dat"
    printf 'x' | dd of="$new/b.dat" bs=1 seek=100 conv=notrunc status=none
    printf 'removed' >"$old/z question.txt"
    "$ORVPATCH" build "$old" "$new" -o "$WORK/swap.pkg" --compact --title "$TEST_TITLE" \
        --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --quiet >&2 || fail "orvpatch build failed"
    "$ORVPATCH" inspect "$WORK/swap.pkg" | grep -q 'from \\b.dat' || fail "a.dat is not made from b.dat"
    "$ORVPATCH" installer "$WORK/swap.pkg" -o "$WORK/swap.exe" >&2 || fail "orvpatch installer failed"
    exe="$WORK/swap.exe"
    cp "$old/a.dat" "$old/b.dat" "$game/"
    # The removal's file is the player's: its question, the last of verification, holds the run.
    printf 'player!' >"$game/z question.txt"
    i686-w64-mingw32-gcc -O1 -o "$WORK/hold_file.exe" "$HARNESS_DIR/hold_file.c" || fail "cannot build hold_file.exe"

    start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_start
    wait_window '^Ошибка!$' >/dev/null
    wine "$WORK/hold_file.exe" "$(winpath "$game/a.dat")" "$(winpath "$WORK/held")" 2>"$WORK/hold.log" &
    holder=$!
    local i
    for i in $(seq 300); do
        [ -e "$WORK/held" ] && break
        kill -0 "$holder" 2>/dev/null || fail "hold_file ended: $(cat "$WORK/hold.log")"
        sleep 0.1
    done
    [ -e "$WORK/held" ] || fail "hold_file did not take a.dat"
    say_yes 'Ошибка!'
    say_ok 'Ошибка!'
    say_ok 'Error!'
    say_ok 'Ошибка!'
    say_ok 'Error!'
    say_ok 'Message'
    expect_exit 2
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
    expect_box "$(winpath "$game/a.dat"):"$'\nНе могу записать файл!\nФайл оставлен без изменений.'
    expect_box "$(winpath "$game/b.dat"):"$'\nФайл не заменён: новый файл из него не записан!\nФайл оставлен без изменений.'
    expect_box $'Патч установлен с ошибками!\nНе обновлено файлов: 2.\nЭти файлы оставлены без изменений.'
    expect_box_count 6
    cmp "$game/a.dat" "$old/a.dat" || fail "a.dat, which could not be replaced, changed"
    cmp "$game/b.dat" "$old/b.dat" || fail "b.dat, the source of a.dat, was replaced: old b.dat is lost"
    [ ! -e "$game/z question.txt" ] || fail "the removal was not done"
    expect_no_temp_files "$game"

    # Let go: a second run makes the new version from the old files.
    install_typed "$exe" "$game"
    cmp "$game/a.dat" "$new/a.dat" || fail "the second run did not patch a.dat"
    cmp "$game/b.dat" "$new/b.dat" || fail "the second run did not patch b.dat"
}
