# Start with an empty folder box: the error box, the engine stays idle, nothing changes.
scenario() {
    demo_folders "$WORK/demo"
    local exe game
    exe=$(make_installer "$WORK/demo/old" "$WORK/demo/new" setup)
    game=$(game_from "$WORK/demo/old")
    start_installer "$exe"
    click_start
    say_ok 'Ошибка!'
    expect_box 'Пожалуйста, укажите каталог с игрой.'
    expect_box_count 1
    # Still idle: cancel ends the program without asking.
    click_cancel
    expect_exit 0
    expect_box_count 1
    expect_same "$game" "$WORK/demo/old"
}
