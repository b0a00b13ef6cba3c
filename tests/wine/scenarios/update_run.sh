# An update that adds folders and removes files: the installer creates the folders its new
# files need, removes the files only the old version has with the folders they empty, keeps
# the folder a player's file fills, and ends with the success box; the folder is then the new
# version plus the player's file. With --compact the renamed, moved and split files are
# entries that copy from their old files, which the installer reads before it removes them.
# usage: update_run [--compact]
scenario() {
    local compact=("$@")
    demo_folders "$WORK/demo"
    local game=$WORK/game package=$WORK/update.pkg exe=$WORK/update.exe
    mkdir -p "$game"
    python3 "$ORV_SOURCE_DIR/tests/wine/make_update_folders.py" "$WORK/demo" "$game"
    cp -a "$WORK/demo/old/." "$game/"
    "$ORVPATCH" build "$WORK/demo/old" "$WORK/demo/new" -o "$package" --title "$TEST_TITLE" \
        --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --quiet "${compact[@]}" >&2 || fail "orvpatch build failed"
    "$ORVPATCH" inspect "$package" --json >"$WORK/inspect.json" || fail "orvpatch inspect failed"
    grep -q '"kind": "remove", "name": "\\\\plugins\\\\old\\\\deeper\\\\b.dll"' "$WORK/inspect.json" ||
        fail "b.dll is no removal entry"
    if [ ${#compact[@]} -gt 0 ]; then
        local moved
        for moved in 'data\\\\v2\\\\maps.pak' 'audio\\\\tracks\\\\theme.ogg' 'data\\\\part1.pak' 'data\\\\part2.pak'; do
            grep -q "\"kind\": \"new-from\", \"name\": \"\\\\\\\\$moved\"" "$WORK/inspect.json" ||
                fail "$moved does not copy from another old file"
        done
    fi
    "$ORVPATCH" installer "$package" -o "$exe" >&2 || fail "orvpatch installer failed"
    install_typed "$exe" "$game"
    mkdir -p "$WORK/expected"
    cp -a "$WORK/demo/new/." "$WORK/expected/"
    mkdir -p "$WORK/expected/mods"
    cp "$game/mods/my.cfg" "$WORK/expected/mods/"
    expect_same "$game" "$WORK/expected"
    expect_no_temp_files "$game"
}
