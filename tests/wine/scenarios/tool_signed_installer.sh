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
    bash "$ORV_SOURCE_DIR/tests/installer_maker/sign_installer.sh" "$WORK/setup.exe" "$WORK/signed.exe" "$WORK/certs" ||
        fail "osslsigncode could not sign the installer"
    osslsigncode verify -CAfile "$WORK/certs/ca.pem" -in "$WORK/signed.exe" >"$WORK/verify.log" 2>&1 ||
        fail "the signed installer does not verify: $(cat "$WORK/verify.log")"
    local game
    game=$(game_from "$WORK/demo/old")
    start_installer "$WORK/signed.exe"
    type_folder "$(winpath "$game")"
    click_start
    say_ok Message
    expect_box $'Патч установлен!\nСпасибо!'
    expect_exit 0
    expect_same "$game" "$WORK/demo/new"
}
