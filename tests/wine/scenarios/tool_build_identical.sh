# orvpatch.exe build writes the very bytes of the Linux build for the same folders: ASCII
# names, Windows-1251 names (--names cp1251), and folders deeper than MAX_PATH; its inspect
# says what the Linux inspect says, and the ASCII rule refuses alike.
source "$HARNESS_DIR/tool_lib.sh"

# build_both NAME OLD NEW [OPTIONS...]: both builds, Windows paths for orvpatch.exe.
build_both() {
    local name=$1 old=$2 new=$3
    shift 3
    local args=(--title "$TEST_TITLE" --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --quiet "$@")
    "$ORVPATCH" build "$old" "$new" -o "$WORK/$name-linux.pkg" "${args[@]}" || fail "$name: the Linux build failed"
    tool build "$(winpath "$old")" "$(winpath "$new")" -o "$(winpath "$WORK/$name-windows.pkg")" "${args[@]}" ||
        fail "$name: orvpatch.exe build failed"
    cmp "$WORK/$name-linux.pkg" "$WORK/$name-windows.pkg" >&2 || fail "$name: the packages differ"
    log "$name: identical packages ($(stat -c %s "$WORK/$name-linux.pkg") bytes)"
}

scenario() {
    demo_folders "$WORK/demo"
    build_both ascii "$WORK/demo/old" "$WORK/demo/new"

    cyrillic_folders "$WORK/cyr"
    build_both cp1251 "$WORK/cyr/old" "$WORK/cyr/new" --names cp1251
    "$ORVPATCH" inspect "$WORK/cp1251-linux.pkg" | tail -n +2 >"$WORK/inspect-linux.txt"
    tool inspect "$(winpath "$WORK/cp1251-windows.pkg")" >"$WORK/inspect.raw" || fail "orvpatch.exe inspect failed"
    unix_text "$WORK/inspect.raw" | tail -n +2 >"$WORK/inspect-windows.txt"
    diff "$WORK/inspect-linux.txt" "$WORK/inspect-windows.txt" >&2 || fail "inspect tells another story"
    grep -q '\\Новая папка\\Ёлка.txt' "$WORK/inspect-windows.txt" || fail "inspect lost a Cyrillic name"

    # Deeper than MAX_PATH (260), through names that need the wide interface.
    local deep="$WORK/deep"
    for _ in 1 2 3 4 5 6 7; do deep="$deep/длинное-имя-папки-в-пути-глубже-MAX_PATH"; done
    mkdir -p "$deep"
    cp -a "$WORK/cyr/old" "$WORK/cyr/new" "$deep/"
    [ "${#deep}" -gt 260 ] || fail "the deep path is only ${#deep} characters"
    build_both deep "$deep/old" "$deep/new" --names cp1251
    cmp "$WORK/deep-windows.pkg" "$WORK/cp1251-windows.pkg" >&2 || fail "the deep folders gave another package"

    # Names outside ASCII under --names ascii: the same refusal and exit code.
    local linux windows
    linux=$(linux_code build "$WORK/cyr/old" "$WORK/cyr/new" -o "$WORK/a.pkg" --title T --reg-key 'SOFTWARE\Q' --reg-value V)
    windows=$(tool_code build "$(winpath "$WORK/cyr/old")" "$(winpath "$WORK/cyr/new")" -o "$(winpath "$WORK/a.pkg")" \
        --title T --reg-key 'SOFTWARE\Q' --reg-value V)
    [ "$linux" -ne 0 ] && [ "$windows" = "$linux" ] || fail "--names ascii: exit $windows, Linux $linux"
    [ ! -e "$WORK/a.pkg" ] || fail "a refused build left a package"
}
