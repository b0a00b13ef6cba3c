# An installer whose package resource is damaged says so and ends with exit code 1; no file
# is touched and the main window never opens.
scenario() {
    demo_folders "$WORK/demo"
    local exe game
    exe=$(make_installer "$WORK/demo/old" "$WORK/demo/new" setup)
    game=$(game_from "$WORK/demo/old")
    wine reg add 'HKLM\SOFTWARE\Quorvel' /v InstallPath /d "$(winpath "$game")" /f >/dev/null 2>&1 ||
        fail "wine reg add failed"
    # The package's entry count, at offset 128 of the resource, now promises far more entries.
    python3 - "$exe" "$WORK/setup.pkg" <<'PY'
import sys
exe, pkg = sys.argv[1], sys.argv[2]
image = open(exe, "rb").read()
package = open(pkg, "rb").read()
at = image.find(package)
assert at >= 0 and image.find(package, at + 1) < 0, "package not found once in the installer"
patched = bytearray(image)
patched[at + 128:at + 132] = (0x7FFFFFFF).to_bytes(4, "little")
open(exe, "wb").write(bytes(patched))
PY
    WINEDEBUG=trace+msgbox wine "$exe" >"$WORK/wine.out" 2>"$WINE_LOG" &
    INSTALLER_PID=$!
    say_ok 'Ошибка!'
    expect_box $'Установщик повреждён: данные патча не читаются.\nФайлы игры не изменены.'
    expect_exit 1
    expect_box_count 1
    expect_same "$game" "$WORK/demo/old"
}
