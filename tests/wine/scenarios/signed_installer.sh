# A signed installer (osslsigncode, after `orvpatch installer`) runs as an unsigned one: the
# signature appended to the file changes nothing the installer reads.
scenario() {
    demo_folders "$WORK/demo"
    local exe game
    exe=$(make_installer "$WORK/demo/old" "$WORK/demo/new" setup)
    sign_installer "$exe" "$WORK/signed.exe"
    game=$(game_from "$WORK/demo/old")
    install_typed "$WORK/signed.exe" "$game"
    expect_same "$game" "$WORK/demo/new"
}
