# A compact package whose many small changed files are stored together in groups (kind 8): the
# installer reads each grouped entry from the decoded group, every file becomes its new
# version, the success box, exit 0.
scenario() {
    local files=600 package=$WORK/groups.pkg exe=$WORK/groups.exe game
    python3 "$HARNESS_DIR/make_many_files.py" "$WORK/many" "$files" shifted
    "$ORVPATCH" build "$WORK/many/old" "$WORK/many/new" -o "$package" --title "$TEST_TITLE" \
        --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --compact --quiet >&2 || fail "orvpatch build --compact failed"
    "$ORVPATCH" inspect "$package" >"$WORK/inspect.txt" || fail "orvpatch inspect failed"
    grep -q '^groups: ' "$WORK/inspect.txt" || fail "the package has no group"
    "$ORVPATCH" installer "$package" -o "$exe" >&2 || fail "orvpatch installer failed"
    game=$(game_from "$WORK/many/old")
    install_typed "$exe" "$game"
    [ "$(python3 "$HARNESS_DIR/make_many_files.py" --count-new "$WORK/many" "$game")" -eq "$files" ] ||
        fail "not every file is new"
    expect_no_temp_files "$game"
}
