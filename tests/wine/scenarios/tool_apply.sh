# orvpatch.exe apply: a full run, a game folder named in Cyrillic, and a size mismatch
# answered from redirected stdin in UTF-8 ("да" goes on, "нет" stops with nothing written).
source "$HARNESS_DIR/tool_lib.sh"

scenario() {
    demo_folders "$WORK/demo"
    "$ORVPATCH" build "$WORK/demo/old" "$WORK/demo/new" -o "$WORK/demo.pkg" --title "$TEST_TITLE" \
        --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --quiet || fail "build failed"
    local game="$WORK/Игра Quorvel" code
    tool_apply_yes "$WORK/demo.pkg" "$WORK/demo/old" "$game" "$WORK/demo/new"
    unix_text "$WORK/tool.out" | grep -qx '\[Message\] Патч установлен!' || fail "no closing box: $(cat "$WORK/tool.out")"

    # A size mismatch (and then its CRC): the questions go to stderr (stdout is redirected),
    # the answers are read in UTF-8.
    rm -rf "$game"
    cp -a "$WORK/demo/old" "$game"
    printf 'x' >>"$game/Quorvel.exe"
    code=0
    printf 'нет\n' | tool apply "$WORK/demo.pkg" "$game" >"$WORK/no.out" 2>"$WORK/no.err" || code=$?
    [ "$code" -eq 3 ] || fail "answered нет: exit $code, expected 3"
    grep -q 'yes/no (y/n)?' "$WORK/no.err" || fail "no question was asked: $(cat "$WORK/no.err")"
    diff -r -x Quorvel.exe "$game" "$WORK/demo/old" >&2 || fail "answered нет, yet files changed"
    code=0
    printf 'ДА\nда\n' | tool apply "$WORK/demo.pkg" "$game" >"$WORK/yes.out" 2>"$WORK/yes.err" || code=$?
    [ "$code" -eq 0 ] || fail "answered ДА and да: exit $code: $(cat "$WORK/yes.err")"
    expect_same "$game" "$WORK/demo/new"
}
