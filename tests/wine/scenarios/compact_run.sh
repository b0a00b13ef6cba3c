# A compact package (orvpatch build --compact): the installer decodes its delta entries (an
# archive with a file inserted, a rebuilt executable, a new compressed file) beside classic
# ones, every file becomes its new version, the success box, exit 0.
scenario() {
    demo_folders "$WORK/demo"
    python3 - "$WORK/demo" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
def write(side, name, data):
    path = os.path.join(root, side, *name.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").write(data)
archive = rng.randbytes(3 << 20)
write("old", "data/assets.pak", archive)
write("new", "data/assets.pak", archive[:1 << 20] + rng.randbytes(100000) + archive[1 << 20:])
code = bytes(rng.choice(b"\x8b\x55\x89\xe5\xc3\x00\x01") for _ in range(400000))
write("old", "bin/engine.dll", code)
write("new", "bin/engine.dll", code[:200000] + code[100:3000] + code[200000:])
write("new", "data/readme.txt", b"Patch notes\r\n" * 20000)
PY
    local package=$WORK/compact.pkg exe=$WORK/compact.exe game
    "$ORVPATCH" build "$WORK/demo/old" "$WORK/demo/new" -o "$package" --title "$TEST_TITLE" \
        --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --compact --quiet >&2 || fail "orvpatch build --compact failed"
    "$ORVPATCH" inspect "$package" --json >"$WORK/inspect.json" || fail "orvpatch inspect failed"
    grep -q '"kind": "delta", "name": "\\\\data\\\\assets.pak"' "$WORK/inspect.json" || fail "assets.pak is no delta entry"
    grep -q '"kind": "delta", "name": "\\\\bin\\\\engine.dll"' "$WORK/inspect.json" || fail "engine.dll is no delta entry"
    grep -q '"kind": "delta-new", "name": "\\\\data\\\\readme.txt"' "$WORK/inspect.json" || fail "readme.txt is no delta entry"
    "$ORVPATCH" installer "$package" -o "$exe" >&2 || fail "orvpatch installer failed"
    game=$(game_from "$WORK/demo/old")
    start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_start
    say_ok Message
    expect_box $'Патч установлен!\nСпасибо!'
    expect_box_count 1
    expect_exit 0
    expect_same "$game" "$WORK/demo/new"
    expect_no_temp_files "$game"
}
