# A game folder on a volume that fills up part-way through the patch pass (a tmpfs of 1 MiB,
# reached through Z:): the installer says so once, naming the file that did not fit, and
# stops there; the files before it are patched, that file and the rest stay as they were, no
# temporary file is left, and leaving exits with the code of a stopped run (3). Once there is
# room, a second run patches the rest. Needs root for the mount; skipped (77) without it.
GAME_MOUNT=""
unmount_then_cleanup() {
    local status=$?
    if [ -n "$GAME_MOUNT" ]; then umount -l "$GAME_MOUNT" 2>/dev/null || true; fi
    (exit "$status")
    cleanup
}

scenario() {
    local old="$WORK/old" new="$WORK/new" game="$WORK/game" exe
    mkdir -p "$old" "$new" "$game"
    printf 'small and old\r\n' >"$old/a small.txt"
    printf 'small and new, a little longer\r\n' >"$new/a small.txt"
    head -c 300000 /dev/urandom >"$old/big file.bin"
    cp "$old/big file.bin" "$new/big file.bin"
    head -c 500000 /dev/urandom >>"$new/big file.bin"
    printf 'added\r\n' >"$new/z added.txt"
    exe=$(make_installer "$old" "$new" setup)
    if ! mount -t tmpfs -o size=1048576,mode=0755 tmpfs "$game" 2>"$WORK/mount.log"; then
        log "SKIP: no tmpfs can be mounted here: $(cat "$WORK/mount.log")"
        exit 77
    fi
    GAME_MOUNT="$game"
    trap unmount_then_cleanup EXIT
    cp "$old/a small.txt" "$old/big file.bin" "$game/"

    start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_start
    say_ok 'Ошибка!'
    expect_box "$(winpath "$game/big file.bin"):"$'\nНедостаточно места на диске!\nУстановка патча остановлена.\nЭтот и следующие файлы оставлены без изменений.\nОсвободите место и запустите установку снова.'
    # Back to idle at once: no other box; leaving is a stopped run.
    sleep 1
    expect_box_count 1
    click_cancel
    expect_exit 3
    cmp "$game/a small.txt" "$new/a small.txt" || fail "a small.txt, before the full disk, was not patched"
    cmp "$game/big file.bin" "$old/big file.bin" || fail "big file.bin, which did not fit, changed"
    [ ! -e "$game/z added.txt" ] || fail "the run went on after the full disk"
    [ ! -e "$game/.~pt" ] || fail "the temporary folder was left: $(ls -A "$game/.~pt")"

    mount -o remount,size=4194304 "$game" || fail "cannot make room on the tmpfs"
    install_typed "$exe" "$game"
    expect_same "$game" "$new"
}
