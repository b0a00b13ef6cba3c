# Links in the game folder are refused by name in verification, before anything is written,
# and nothing outside the game folder is removed or replaced. Under Wine a Unix link to a
# folder is a reparse point (a junction, as Windows sees it); a link to a file looks like the
# file itself, which the replacement then replaces as a name: the file it led to stays.
scenario() {
    mkdir -p "$WORK/old" "$WORK/new" "$WORK/outside/folder"
    printf 'old first\n' >"$WORK/old/first.dat"
    printf 'new first\n' >"$WORK/new/first.dat"
    printf 'a new file\n' >"$WORK/new/junction"
    printf 'outside\n' >"$WORK/outside/folder/kept.txt"
    local exe game
    exe=$(make_installer "$WORK/old" "$WORK/new" setup)
    game=$(game_from "$WORK/old")
    ln -s "$WORK/outside/folder" "$game/junction"
    start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_start
    say_ok 'Ошибка!'
    expect_box "$(winpath "$game")\\junction:"$'\nЭто символическая ссылка: патч не заменяет ссылки!'
    [ -L "$game/junction" ] || fail "the link is gone"
    [ "$(cat "$game/first.dat")" = "old first" ] || fail "first.dat was written before the refusal"
    [ "$(cat "$WORK/outside/folder/kept.txt")" = outside ] || fail "the folder outside changed"
    press_close
    expect_exit 3

    # A link to a file outside: the game file's name gets the new file, the file outside stays.
    rm "$game/junction"
    rm -rf "$WORK/new/junction"
    printf 'old linked\n' >"$WORK/outside/linked.dat"
    cp "$WORK/outside/linked.dat" "$WORK/old/linked.dat"
    printf 'new linked, longer\n' >"$WORK/new/linked.dat"
    exe=$(make_installer "$WORK/old" "$WORK/new" setup2)
    cp "$WORK/old/first.dat" "$game/first.dat"
    ln -s "$WORK/outside/linked.dat" "$game/linked.dat"
    install_typed "$exe" "$game"
    [ "$(cat "$WORK/outside/linked.dat")" = "old linked" ] || fail "the file outside the game folder was replaced"
    expect_same "$game" "$WORK/new"
}
