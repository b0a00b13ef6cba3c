# orvpatch.exe apply of an update that adds folders (Cyrillic names among them) and removes
# files: the folders are made, the removed files go with the folders they empty, a player's
# file keeps its folder, and a second run (its classic entry asked about again, answered yes)
# changes nothing.
source "$HARNESS_DIR/tool_lib.sh"

scenario() {
    cyrillic_folders "$WORK/cyr"
    mkdir -p "$WORK/cyr/old/Моды/Старые" "$WORK/cyr/new/Уровни/Новые/Глубже"
    printf 'старый мод\n' >"$WORK/cyr/old/Моды/Старые/мод.dat"
    printf 'удалён\n' >"$WORK/cyr/old/Данные/устарел.txt"
    printf 'новый уровень\n' >"$WORK/cyr/new/Уровни/Новые/Глубже/уровень.map"
    "$ORVPATCH" build "$WORK/cyr/old" "$WORK/cyr/new" -o "$WORK/update.pkg" --title "$TEST_TITLE" \
        --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --names cp1251 --quiet || fail "build failed"
    local game="$WORK/Игра" code
    cp -a "$WORK/cyr/old" "$game"
    printf 'мои настройки\n' >"$game/Моды/мой.cfg"
    code=$(tool_code apply "$(winpath "$WORK/update.pkg")" "$(winpath "$game")")
    [ "$code" -eq 0 ] || fail "apply: exit $code: $(cat "$WORK/tool.out" "$WORK/tool.err")"
    cp -a "$WORK/cyr/new" "$WORK/expected"
    mkdir -p "$WORK/expected/Моды"
    cp "$game/Моды/мой.cfg" "$WORK/expected/Моды/"
    expect_same "$game" "$WORK/expected"
    expect_no_temp_files "$game"
    code=$(tool_code apply "$(winpath "$WORK/update.pkg")" "$(winpath "$game")" --yes)
    [ "$code" -eq 0 ] || fail "second apply: exit $code: $(cat "$WORK/tool.out" "$WORK/tool.err")"
    expect_same "$game" "$WORK/expected"
}
