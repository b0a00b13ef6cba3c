# A replaced game file keeps what Windows records about it beside its content (hidden and
# system attributes), although the new version is a file of its own renamed over the old one;
# an access list that the new file has already is left as it is (under Wine a file's access
# list stands for its Unix mode, which setting it would rewrite).
scenario() {
    mkdir -p "$WORK/old" "$WORK/new"
    local name
    for name in hidden.dat plain.dat; do
        printf 'old %s\n' "$name" >"$WORK/old/$name"
        printf 'new content of %s\n' "$name" >"$WORK/new/$name"
    done
    local exe game
    exe=$(make_installer "$WORK/old" "$WORK/new" setup)
    game=$(game_from "$WORK/old")
    # One attribute a call: Wine's attrib takes only one.
    wine attrib +h "$(winpath "$game/hidden.dat")" >/dev/null 2>&1 || fail "attrib +h failed"
    wine attrib +s "$(winpath "$game/hidden.dat")" >/dev/null 2>&1 || fail "attrib +s failed"
    [ "$(attributes_of "$game/hidden.dat")" = ASH ] || fail "attrib did not make hidden.dat hidden and system"
    chmod 0644 "$game/plain.dat"
    install_typed "$exe" "$game"
    expect_same "$game" "$WORK/new"

    [ "$(attributes_of "$game/hidden.dat")" = ASH ] || fail "hidden.dat: attributes $(attributes_of "$game/hidden.dat"), expected ASH"
    [ "$(attributes_of "$game/plain.dat")" = A ] || fail "plain.dat: attributes $(attributes_of "$game/plain.dat"), expected A"
    [ "$(stat -c %a "$game/plain.dat")" = 644 ] || fail "plain.dat: mode $(stat -c %a "$game/plain.dat"), expected 644"
}

# attributes_of FILE: its attribute letters as attrib shows them, without the spaces.
attributes_of() { wine attrib "$(winpath "$1")" 2>/dev/null | tr -d '\r' | sed 's/ *Z:.*//' | tr -d ' '; }
