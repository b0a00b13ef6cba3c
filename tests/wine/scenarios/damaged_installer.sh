# A byte changed anywhere in the package an installer carries, in its place resource, or an
# installer cut short: each is reported as a damaged installer before the window opens, with
# exit code 1 and no game file touched, also where the package alone would still pass every
# check (a byte of a file's new content).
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
        say_ok 'Ошибка!'
        expect_box $'Установщик повреждён: данные патча не читаются.\nФайлы игры не изменены.'
        expect_exit 1
        expect_box_count 1
        expect_same "$game" "$WORK/demo/old"
    done
}
