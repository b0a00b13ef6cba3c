# A signed installer (osslsigncode, after `orvpatch installer`) runs as an unsigned one: the
# signature appended to the file changes nothing the installer reads.
scenario() {
    demo_folders "$WORK/demo"
    local exe game
    exe=$(make_installer "$WORK/demo/old" "$WORK/demo/new" setup)
    bash "$ORV_SOURCE_DIR/tests/installer_maker/sign_installer.sh" "$exe" "$WORK/signed.exe" "$WORK/certs" ||
        fail "osslsigncode could not sign the installer"
    osslsigncode verify -CAfile "$WORK/certs/ca.pem" -in "$WORK/signed.exe" >"$WORK/verify.log" 2>&1 ||
        fail "the signed installer does not verify: $(cat "$WORK/verify.log")"
    game=$(game_from "$WORK/demo/old")
    start_installer "$WORK/signed.exe"
    type_folder "$(winpath "$game")"
    click_start
    say_ok Message
    expect_box $'Патч установлен!\nСпасибо!'
    expect_exit 0
    expect_same "$game" "$WORK/demo/new"
}
