# orvpatch.exe build --compact writes the very bytes of the Linux build (delta entries
# included: the same matcher and the same compression libraries, cross-built), inspect names
# the delta kinds, and orvpatch.exe apply of the compact package gives exactly NEW.
source "$HARNESS_DIR/tool_lib.sh"

scenario() {
    demo_folders "$WORK/demo"
    python3 "$ORV_SOURCE_DIR/tests/wine/make_delta_folders.py" "$WORK/demo"
    local args=(--title "$TEST_TITLE" --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --quiet --compact)
    "$ORVPATCH" build "$WORK/demo/old" "$WORK/demo/new" -o "$WORK/linux.pkg" "${args[@]}" || fail "the Linux build failed"
    tool build "$(winpath "$WORK/demo/old")" "$(winpath "$WORK/demo/new")" -o "$(winpath "$WORK/windows.pkg")" \
        "${args[@]}" || fail "orvpatch.exe build --compact failed"
    cmp "$WORK/linux.pkg" "$WORK/windows.pkg" >&2 || fail "the compact packages differ"
    tool inspect "$(winpath "$WORK/windows.pkg")" >"$WORK/inspect.raw" || fail "orvpatch.exe inspect failed"
    unix_text "$WORK/inspect.raw" | grep -q '^delta-new  \\data\\readme.txt' || fail "inspect shows no delta-new entry"
    unix_text "$WORK/inspect.raw" | grep -q '^delta      \\bin\\engine.dll' || fail "inspect shows no delta entry"
    tool_apply_yes "$WORK/windows.pkg" "$WORK/demo/old" "$WORK/game" "$WORK/demo/new"
}
