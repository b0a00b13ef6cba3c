# A folder recorded as REG_EXPAND_SZ ("%ORV_GAME%" standing for the game's folder) is
# expanded before it fills the folder box: start without typing patches it.
scenario() {
    demo_folders "$WORK/demo"
    local exe game
    exe=$(make_installer "$WORK/demo/old" "$WORK/demo/new" setup 'SOFTWARE\Quorvel\Game' Folder)
    game=$(game_from "$WORK/demo/old")
    wine reg add 'HKLM\SOFTWARE\Quorvel\Game' /v Folder /t REG_EXPAND_SZ /d '%ORV_GAME%' /f >/dev/null 2>&1 ||
        fail "wine reg add failed"
    ORV_GAME="$(winpath "$game")" start_installer "$exe"
    click_start
    say_ok Message
    expect_box $'Патч установлен!\nСпасибо!'
    expect_exit 0
    expect_same "$game" "$WORK/demo/new"
}
