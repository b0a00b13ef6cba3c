# Two folders to a signed installer with orvpatch.exe alone (build, installer), signed with
# osslsigncode; the installer runs (32-bit, in the 64-bit prefix) and patches the game.
source "$HARNESS_DIR/tool_lib.sh"

scenario() {
    demo_folders "$WORK/demo"
    tool build "$(winpath "$WORK/demo/old")" "$(winpath "$WORK/demo/new")" -o "$(winpath "$WORK/patch.pkg")" \
        --title "$TEST_TITLE" --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --quiet >&2 ||
        fail "orvpatch.exe build failed"
    tool installer "$(winpath "$WORK/patch.pkg")" -o "$(winpath "$WORK/setup.exe")" --company-name "Издатель" \
        --file-version 1.1 >&2 || fail "orvpatch.exe installer failed"
    # The same installer as the Linux tool makes from the same package.
    "$ORVPATCH" installer "$WORK/patch.pkg" -o "$WORK/setup-linux.exe" --company-name "Издатель" --file-version 1.1 >&2 ||
        fail "orvpatch installer failed"
    cmp "$WORK/setup.exe" "$WORK/setup-linux.exe" >&2 || fail "the installers of the two tools differ"
    sign_installer "$WORK/setup.exe" "$WORK/signed.exe"
    local game
    game=$(game_from "$WORK/demo/old")
    install_typed "$WORK/signed.exe" "$game"
    expect_same "$game" "$WORK/demo/new"
}
