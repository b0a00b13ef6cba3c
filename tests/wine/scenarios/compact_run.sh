# A compact package (orvpatch build --compact): the installer decodes its delta entries (an
# archive with a file inserted, a rebuilt executable, a new compressed file) beside classic
# ones, every file becomes its new version, the success box, exit 0.
scenario() {
    demo_folders "$WORK/demo"
    python3 "$ORV_SOURCE_DIR/tests/wine/make_delta_folders.py" "$WORK/demo"
    local package=$WORK/compact.pkg exe=$WORK/compact.exe game
    "$ORVPATCH" build "$WORK/demo/old" "$WORK/demo/new" -o "$package" --title "$TEST_TITLE" \
        --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --compact --quiet >&2 || fail "orvpatch build --compact failed"
    "$ORVPATCH" inspect "$package" --json >"$WORK/inspect.json" || fail "orvpatch inspect failed"
    grep -q '"kind": "delta", "name": "\\\\data\\\\assets.pak"' "$WORK/inspect.json" || fail "assets.pak is no delta entry"
    grep -q '"kind": "delta", "name": "\\\\bin\\\\engine.dll"' "$WORK/inspect.json" || fail "engine.dll is no delta entry"
    grep -q '"kind": "delta-new", "name": "\\\\data\\\\readme.txt"' "$WORK/inspect.json" || fail "readme.txt is no delta entry"
    "$ORVPATCH" installer "$package" -o "$exe" >&2 || fail "orvpatch installer failed"
    game=$(game_from "$WORK/demo/old")
    install_typed "$exe" "$game"
    expect_same "$game" "$WORK/demo/new"
    expect_no_temp_files "$game"
}
