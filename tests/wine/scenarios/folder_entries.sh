# Empty folders of the new version: OLD has saves/default.sav, NEW an empty saves/ and
# screenshots/. The build says it writes them as folder entries; after the run both folders are
# there (saves/ emptied by the removal of its file, not removed), and nothing else changed.
scenario() {
    local old="$WORK/pair/old" new="$WORK/pair/new"
    mkdir -p "$old/saves" "$new/saves" "$new/screenshots"
    printf 'the default save' >"$old/saves/default.sav"
    printf 'old' >"$old/game.cfg"
    printf 'new' >"$new/game.cfg"
    "$ORVPATCH" build "$old" "$new" -o "$WORK/setup.pkg" --title "$TEST_TITLE" --reg-key 'SOFTWARE\Quorvel' \
        --reg-value InstallPath >"$WORK/build.out" 2>&1 || fail "orvpatch build failed: $(cat "$WORK/build.out")"
    grep -q '^empty folders in NEW_DIR: 2 written as folder entries' "$WORK/build.out" ||
        fail "the build did not say what it did with the empty folders: $(cat "$WORK/build.out")"
    "$ORVPATCH" installer "$WORK/setup.pkg" -o "$WORK/setup.exe" >&2 || fail "orvpatch installer failed"
    local game
    game=$(game_from "$old")
    install_typed "$WORK/setup.exe" "$game"
    [ -d "$game/saves" ] && [ -d "$game/screenshots" ] || fail "the new version's folders are missing: $(ls "$game")"
    [ -z "$(ls -A "$game/saves")" ] || fail "saves/ still holds $(ls -A "$game/saves")"
    expect_same "$game" "$new"
    expect_no_temp_files "$game"
}
