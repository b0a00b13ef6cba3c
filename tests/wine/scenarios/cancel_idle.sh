# Leaving while idle ends the program at once, without a question, and changes nothing:
# Отмена (button) or a close request, Alt+F4 (close). Before any run the exit code is 0.
scenario() {
    local how=$1
    demo_folders "$WORK/demo"
    local exe game
    exe=$(make_installer "$WORK/demo/old" "$WORK/demo/new" setup)
    game=$(game_from "$WORK/demo/old")
    start_installer "$exe"
    type_folder "$(winpath "$game")"
    case $how in
    button) click_cancel ;;
    close) press_close ;;
    *) fail "unknown way to leave: $how" ;;
    esac
    expect_exit 0 10
    expect_box_count 0
    expect_same "$game" "$WORK/demo/old"
}
