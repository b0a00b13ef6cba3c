# Cancel while idle ends the program at once, without a question, and changes nothing.
scenario() {
    demo_folders "$WORK/demo"
    local exe game
    exe=$(make_installer "$WORK/demo/old" "$WORK/demo/new" setup)
    game=$(game_from "$WORK/demo/old")
    start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_cancel
    expect_exit 0 10
    expect_box_count 0
    expect_same "$game" "$WORK/demo/old"
}
