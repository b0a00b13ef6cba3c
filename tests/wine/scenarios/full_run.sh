# A full run on a typed folder: every file becomes its new version, the success box, exit 0.
scenario() {
    demo_folders "$WORK/demo"
    local exe game
    exe=$(make_installer "$WORK/demo/old" "$WORK/demo/new" setup)
    game=$(game_from "$WORK/demo/old")
    install_typed "$exe" "$game"
    expect_same "$game" "$WORK/demo/new"
    expect_no_temp_files "$game"
}
