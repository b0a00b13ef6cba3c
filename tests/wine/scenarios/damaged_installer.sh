# A byte changed anywhere in the package an installer carries, in its place resource, or an
# installer cut short: each is reported as a damaged installer, with exit code 1 and no game
# file touched, also where the package alone would still pass every check (a byte of a file's
# new content). Damage to the entries is found before the window opens; the rest (the sum of
# the package, the delta streams) by the check that starts with the install and runs beside
# it, before any game file is changed and before any box of the run shows.
# Waits for the damaged box or the main window (whose title a changed byte may have changed
# too); prints the window's id, nothing for the box.
box_or_window() {
    local deadline=$((SECONDS + 60)) id
    while [ "$SECONDS" -lt "$deadline" ]; do
        xdotool search --onlyvisible --name '^Ошибка!$' >/dev/null 2>&1 && return 0
        id=$(xdotool search --onlyvisible --name 'Quorvel' 2>/dev/null | head -n 1 || true)
        if [ -n "$id" ]; then printf '%s' "$id"; return 0; fi
        kill -0 "$INSTALLER_PID" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# change_stream EXE PACKAGE NAME WHERE: $WORK/changed.exe, the installer EXE with a byte of
# entry NAME's delta payload changed and its place's CRC made to match. WHERE "header": the first
# stream's packed size, so the streams no longer fill the payload; "end": the payload's last byte,
# the end of its literal stream's zstd frame, which only its complete decode reads (a bit
# stream's end mark taken away, or sequences promised where there were none).
change_stream() {
    python3 - "$1" "$2" "$3" "$4" "$WORK/changed.exe" <<'PY' || fail "cannot change the stream of $3"
import struct, sys, zlib
exe, pkg, name, where, out = sys.argv[1:6]
image = bytearray(open(exe, "rb").read())
package = open(pkg, "rb").read()
start = len(image) - len(package)
name = name.encode() + b"\x00"
end = package.find(name)
assert end > 0 and package.find(name, end + 1) < 0, "the entry is not in the package once"
end += len(name)
if where == "header":
    image[start + end + 4 + 8] ^= 0x01
else:
    size = struct.unpack_from("<I", package, end)[0]
    at = start + end + 4 + size - 1
    image[at] = 0x00 if image[at] != 0 else 0x01
place = image.find(b"ORVP" + struct.pack("<I", 1))
struct.pack_into("<I", image, place + 20, zlib.crc32(bytes(image[start:])))
open(out, "wb").write(bytes(image))
PY
}

# The one damaged box, exit code 1, and GAME still the old version.
expect_damaged_and_untouched() {
    say_ok 'Ошибка!'
    expect_box $'Установщик повреждён: данные патча не читаются.\nФайлы игры не изменены.'
    expect_exit 1
    expect_box_count 1
    expect_same "$1" "$WORK/demo/old"
}

scenario() {
    demo_folders "$WORK/demo"
    local exe game change
    exe=$(make_installer "$WORK/demo/old" "$WORK/demo/new" setup)
    game=$(game_from "$WORK/demo/old")
    # What changes: a byte at a place in the package (first, title, entry count, the first
    # entry's name, the middle, the last), the place's CRC or offset, or the file's end.
    for change in package:0 package:5 package:128 package:name package:middle package:last \
                  place:crc place:offset cut:1; do
        log "change: $change"
        python3 - "$exe" "$WORK/setup.pkg" "$WORK/changed.exe" "$change" <<'PY' || fail "cannot change $change"
import struct, sys
exe, pkg, out, change = sys.argv[1:5]
image = bytearray(open(exe, "rb").read())
package = open(pkg, "rb").read()
start = len(image) - len(package)
assert image[start:] == package, "the package does not end the installer"
tag = b"ORVP" + struct.pack("<I", 1)
place = image.find(tag)
assert place > 0 and image.find(tag, place + 1) < 0, "the place is not in the installer once"
assert struct.unpack_from("<QI", image, place + 8) == (start, len(package))
kind, where = change.split(":")
if kind == "cut":
    del image[-int(where):]
elif kind == "place":
    image[place + (20 if where == "crc" else 8)] ^= 0x01
else:
    name = package.find(b"\\", 140)
    at = {"name": name + 1, "middle": len(package) // 2, "last": len(package) - 1}.get(where)
    image[start + (int(where) if at is None else at)] ^= 0x20
open(out, "wb").write(bytes(image))
PY
        WINEDEBUG=trace+msgbox wine "$WORK/changed.exe" >"$WORK/wine.out" 2>"$WINE_LOG" &
        INSTALLER_PID=$!
        MAIN_WINDOW=$(box_or_window) || fail "neither the box nor the window came"
        if [ -n "$MAIN_WINDOW" ]; then
            log "the window opened: the install finds the damage"
            type_folder "$(winpath "$game")"
            click_start
        fi
        expect_damaged_and_untouched "$game"
    done

    # A delta stream's size changed in a compact package and the place's CRC made to match:
    # only the stream's complete check at Старт finds it, before any game file is written.
    log "change: a delta stream, the CRC matching"
    python3 "$ORV_SOURCE_DIR/tests/wine/make_delta_folders.py" "$WORK/demo"
    "$ORVPATCH" build "$WORK/demo/old" "$WORK/demo/new" -o "$WORK/compact.pkg" --title "$TEST_TITLE" \
        --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --compact --quiet >&2 || fail "orvpatch build --compact failed"
    "$ORVPATCH" installer "$WORK/compact.pkg" -o "$WORK/compact.exe" >&2 || fail "orvpatch installer failed"
    rm -rf "$WORK/game"
    game=$(game_from "$WORK/demo/old")
    change_stream "$WORK/compact.exe" "$WORK/compact.pkg" '\data\assets.pak' header
    WINEDEBUG=trace+msgbox wine "$WORK/changed.exe" >"$WORK/wine.out" 2>"$WINE_LOG" &
    INSTALLER_PID=$!
    MAIN_WINDOW=$(wait_window "^$TEST_TITLE\$")
    type_folder "$(winpath "$game")"
    click_start
    expect_damaged_and_untouched "$game"
    # The same package, unchanged, installs.
    install_typed "$WORK/compact.exe" "$game"
    expect_same "$game" "$WORK/demo/new"

    # Damage that only the end of a large stream shows (its last byte; the place's CRC made to
    # match), and a game file that differs: verification reaches that file while the check
    # still decodes, its question waits for the check and is never asked.
    log "change: the end of a large stream, a game file that differs"
    head -c 75000000 /dev/urandom | base64 -w 0 >"$WORK/demo/new/data/large.txt"
    "$ORVPATCH" build "$WORK/demo/old" "$WORK/demo/new" -o "$WORK/large.pkg" --title "$TEST_TITLE" \
        --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --compact --quiet >&2 || fail "orvpatch build --compact failed"
    "$ORVPATCH" installer "$WORK/large.pkg" -o "$WORK/large.exe" >&2 || fail "orvpatch installer failed"
    rm -rf "$WORK/game"
    game=$(game_from "$WORK/demo/old")
    printf 'X' | dd of="$game/data/assets.pak" bs=1 seek=5 conv=notrunc status=none
    cp -a "$game" "$WORK/before"
    change_stream "$WORK/large.exe" "$WORK/large.pkg" '\data\large.txt' end
    start_installer "$WORK/changed.exe"
    type_folder "$(winpath "$game")"
    click_start
    say_ok 'Ошибка!'
    expect_box $'Установщик повреждён: данные патча не читаются.\nФайлы игры не изменены.'
    expect_exit 1
    expect_box_count 1
    expect_same "$game" "$WORK/before"
    expect_no_temp_files "$game"
}
