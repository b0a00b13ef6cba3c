# A package for three old versions with repair, run by the installer over a folder that mixes
# the versions file by file, holds a modded file and lacks one: the only question is the offer
# to replace the modded file, Yes; the missing file is restored; the folder is then exactly the
# new version, and a second run ends with the success box and no question.
scenario() {
    local v game=$WORK/game package=$WORK/versions.pkg exe=$WORK/versions.exe
    python3 - "$WORK" <<'PY'
import os, random, sys
work = sys.argv[1]
random.seed(29)
base = bytes(random.getrandbits(8) for _ in range(300000))
def tree(v):
    # v 1..3 old, 4 new
    files = {
        "game.exe": base[:100000] + bytes([48 + v]) * (100 * v) + base[100000:],
        "data/maps.pak": b"m" * 5000 + (b"second" if v == 2 else b"first or third" if v < 4 else b"new maps"),
        "data/sounds.pak": base[::3] + bytes([v]) * 10,
        "readme.txt": b"the same in every version",
    }
    if v < 4:
        files["old.dll"] = b"removed in the new version, as version %d had it" % v
    if v >= 2:
        files["data/added.txt"] = b"added in the second version, now %d" % v
    if v == 4:
        files["extra/new.txt"] = b"only in the new version"
    return files
def write(folder, files):
    for name, content in files.items():
        path = os.path.join(work, folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "wb").write(content)
for v in range(1, 4):
    write("v%d" % v, tree(v))
write("new", tree(4))
mixed = {name: tree(i % 3 + 1)[name] for i, name in enumerate(tree(1))}
mixed["data/added.txt"] = tree(3)["data/added.txt"]
mixed["data/sounds.pak"] = b"a mod's own sounds"
del mixed["data/maps.pak"]
write("game", mixed)
PY
    "$ORVPATCH" build "$WORK/v1" "$WORK/v2" "$WORK/v3" "$WORK/new" -o "$package" --title "$TEST_TITLE" \
        --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --quiet --compact --repair >&2 ||
        fail "orvpatch build failed"
    "$ORVPATCH" inspect "$package" --json >"$WORK/inspect.json" || fail "orvpatch inspect failed"
    grep -q '"kind": "versions", "name": "\\\\game.exe"' "$WORK/inspect.json" || fail "game.exe has no variants"
    "$ORVPATCH" installer "$package" -o "$exe" >&2 || fail "orvpatch installer failed"
    local modded=$game/data/sounds.pak
    local question
    question="$(winpath "$modded"):"$'\n'"Файл не совпадает ни с одной известной версией!"$'\n'"Ваш файл: $(stat -c %s "$modded"), CRC: $(crc_of "$modded")"$'\n'"Заменить его новым файлом из патча?"$'\n'"При ответе НЕТ файл останется без изменений"

    start_installer "$exe"
    type_folder "$(winpath "$game")"
    click_start
    say_yes 'Ошибка!'
    expect_box "$question"
    say_ok Message
    expect_box $'Патч установлен!\nСпасибо!'
    expect_box_count 2
    expect_exit 0
    expect_same "$game" "$WORK/new"
    expect_no_temp_files "$game"

    install_typed "$exe" "$game"
    expect_same "$game" "$WORK/new"
}
