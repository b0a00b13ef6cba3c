# A compact package whose new archive repeats 3 MiB of itself 12 MiB further on, past the
# streams' 8 MiB window: its delta entry copies them from the bytes the installer has already
# written (self-copies), so the payload holds them once; the archive becomes its new version
# beside the demo's other files, the success box, exit 0.
scenario() {
    demo_folders "$WORK/demo"
    python3 - "$WORK/demo/new/data/textures.wz" <<'PY' || fail "the archive could not be made"
import random, sys
rng = random.Random(26)
a = rng.randbytes(3 << 20)
with open(sys.argv[1], "wb") as f:
    f.write(a + rng.randbytes(9 << 20) + a + rng.randbytes(1 << 20))
PY
    local package=$WORK/self_copies.pkg exe=$WORK/self_copies.exe game payload
    "$ORVPATCH" build "$WORK/demo/old" "$WORK/demo/new" -o "$package" --title "$TEST_TITLE" \
        --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --compact --quiet >&2 || fail "orvpatch build --compact failed"
    "$ORVPATCH" inspect "$package" --json >"$WORK/inspect.json" || fail "orvpatch inspect failed"
    payload=$(grep -o '"kind": "delta-new", "name": "\\\\data\\\\textures.wz", [^}]*"payload": [0-9]*' "$WORK/inspect.json" |
        grep -o '[0-9]*$') || fail "textures.wz is no delta entry"
    # 13 MiB of its 16 are its own: with the repeat held once the payload stays under 14 MiB.
    [ "$payload" -lt $((14 << 20)) ] || fail "textures.wz's payload of $payload bytes holds its repeat twice"
    "$ORVPATCH" installer "$package" -o "$exe" >&2 || fail "orvpatch installer failed"
    game=$(game_from "$WORK/demo/old")
    install_typed "$exe" "$game"
    expect_same "$game" "$WORK/demo/new"
    expect_no_temp_files "$game"
}
