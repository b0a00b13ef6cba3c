# orvpatch.exe refuses what the Linux build refuses, with the same exit codes: a GAME_DIR
# that Windows-1251 cannot spell, a damaged package, an unknown command, an output inside
# an input folder, a missing folder; paths in its messages have '\' throughout.
source "$HARNESS_DIR/tool_lib.sh"

scenario() {
    demo_folders "$WORK/demo"
    "$ORVPATCH" build "$WORK/demo/old" "$WORK/demo/new" -o "$WORK/demo.pkg" --title "$TEST_TITLE" \
        --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --quiet || fail "build failed"
    head -c 100 "$WORK/demo.pkg" >"$WORK/cut.pkg"
    mkdir -p "$WORK/游戏"
    cp -a "$WORK/demo/old/." "$WORK/游戏/"
    local b=(--title T --reg-key 'SOFTWARE\Q' --reg-value V)
    # what | expected text | arguments (the same for both; orvpatch.exe takes Unix paths through Z:)
    local cases=(
        "GAME_DIR beyond Windows-1251|Windows-1251 lacks|apply $WORK/demo.pkg $WORK/游戏 --yes"
        "damaged package|invalid package|apply $WORK/cut.pkg $WORK/demo/old --yes"
        "unknown command|unknown command|frobnicate"
        "output inside OLD_DIR|inside OLD_DIR|build $WORK/demo/old $WORK/demo/new -o $WORK/demo/old/p.pkg ${b[*]}"
        "missing folder|not a folder|build $WORK/none $WORK/demo/new -o $WORK/p.pkg ${b[*]}"
    )
    local row what text args linux windows
    for row in "${cases[@]}"; do
        IFS='|' read -r what text args <<<"$row"
        # shellcheck disable=SC2086
        linux=$(linux_code $args)
        # shellcheck disable=SC2086
        windows=$(tool_code $args)
        log "$what: Linux $linux, orvpatch.exe $windows"
        [ "$linux" -ne 0 ] || fail "$what: the Linux build accepted it"
        [ "$windows" = "$linux" ] || fail "$what: exit $windows, Linux $linux: $(cat "$WORK/tool.err")"
        grep -q "$text" "$WORK/tool.err" || fail "$what: orvpatch.exe did not say \"$text\": $(cat "$WORK/tool.err")"
    done
    # A refused name in a subfolder: the path has one separator throughout, '\' on Windows,
    # though the folder was given with '/'.
    cp -a "$WORK/demo/new" "$WORK/badname"
    mkdir -p "$WORK/badname/data"
    printf 'm' >"$WORK/badname/data/Карта.map"
    # shellcheck disable=SC2086
    windows=$(tool_code build "$WORK/demo/old" "$WORK/badname" -o "$WORK/p.pkg" ${b[*]})
    [ "$windows" -eq 1 ] || fail "non-ASCII name: exit $windows: $(cat "$WORK/tool.err")"
    grep -qF 'badname\data\Карта.map: name is not ASCII' "$WORK/tool.err" ||
        fail "non-ASCII name: not named with '\\': $(cat "$WORK/tool.err")"
    ! grep '^orvpatch' "$WORK/tool.err" | grep -q / || fail "non-ASCII name: '/' in the message: $(cat "$WORK/tool.err")"
    expect_same "$WORK/游戏" "$WORK/demo/old"
    [ ! -e "$WORK/demo/old/p.pkg" ] && [ ! -e "$WORK/p.pkg" ] || fail "a refused build wrote a package"
}
