# A package of SIZE_MIB (a new 3 GiB archive stored whole, the rest of the game changed a
# little) installs from one installer file, which is then larger than the 2 GiB a 32-bit
# program's image may take; with "signed" the installer is signed by osslsigncode first and
# the signed file is the one run. usage: large_package SIZE_MIB [signed]
scenario() {
    local size_mib=$1 signed=${2:-} exe game
    mkdir -p "$WORK/old/data" "$WORK/new/data"
    head -c 65536 /dev/urandom >"$WORK/old/game.exe"
    cp "$WORK/old/game.exe" "$WORK/old/data/keep.bin"
    cp -a "$WORK/old/." "$WORK/new/"
    printf 'NEW!' | dd of="$WORK/new/game.exe" bs=1 seek=1000 conv=notrunc status=none
    python3 - "$WORK/new/data/huge.pak" "$((size_mib << 20))" <<'PY'
import sys
path, size = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as f:
    f.truncate(size)
    for at in (0, size // 2, (1 << 31) + 3 if size > (1 << 31) + 16 else 7, size - 8):
        f.seek(at)
        f.write(b"mark%04d" % (at % 10000))
PY
    exe=$(make_installer "$WORK/old" "$WORK/new" setup)
    rm -f "$WORK/setup.pkg"
    [ "$(stat -c %s "$exe")" -gt $((size_mib << 20)) ] || fail "the installer does not carry the package"
    if [ "$signed" = signed ]; then
        sign_installer "$exe" "$WORK/signed.exe"
        rm -f "$exe"
        exe=$WORK/signed.exe
    fi
    game=$(game_from "$WORK/old")
    start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_start
    wait_window '^Message$' 900 >/dev/null
    say_ok Message
    expect_box $'Патч установлен!\nСпасибо!'
    expect_box_count 1
    expect_exit 0
    cmp "$game/game.exe" "$WORK/new/game.exe" >&2 || fail "game.exe is not the new one"
    cmp "$game/data/huge.pak" "$WORK/new/data/huge.pak" >&2 || fail "huge.pak is not the new one"
}
