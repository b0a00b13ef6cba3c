# The folder recorded in the registry fills the folder box: start without typing patches it.
# With an argument, in the 64-bit prefix, the view it is recorded in: 64 (a 64-bit game's, which
# the 32-bit installer reads after its own view), or both (the 32-bit view's comes first; the
# 64-bit one names a folder that does not exist).
scenario() {
    local view=${1:-}
    demo_folders "$WORK/demo"
    local exe game key='HKLM\SOFTWARE\Quorvel\Game'
    exe=$(make_installer "$WORK/demo/old" "$WORK/demo/new" setup 'SOFTWARE\Quorvel\Game' Folder)
    game=$(game_from "$WORK/demo/old")
    case $view in
    "") record "$key" "$(winpath "$game")" ;;
    64) record "$key" "$(winpath "$game")" /reg:64 ;;
    both)
        record "$key" "$(winpath "$game")" /reg:32
        record "$key" "$(winpath "$WORK/no such folder")" /reg:64
        ;;
    *) fail "unknown view: $view" ;;
    esac
    start_installer "$exe"
    click_start
    say_ok Message
    expect_box $'Патч установлен!\nСпасибо!'
    expect_exit 0
    expect_same "$game" "$WORK/demo/new"
}

# record KEY FOLDER [VIEW]: the folder as the value Folder of KEY.
record() {
    wine reg add "$1" /v Folder /d "$2" /f ${3:+"$3"} >/dev/null 2>&1 || fail "wine reg add $3 failed"
}
