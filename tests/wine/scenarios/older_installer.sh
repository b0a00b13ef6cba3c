# An installer made before the package's place, with the package as the resource DATA 3 (the
# installer the build makes from resources/demo.pkg is one), still installs: the package is
# found as the resource and read through the program's file.
scenario() {
    local exe=${ORVPATCH%/tools/orvpatch/orvpatch}/windows/ui/orv_installer.exe game
    [ -f "$exe" ] || fail "no cross-built installer at $exe"
    demo_folders "$WORK/demo"
    game=$(game_from "$WORK/demo/old")
    TEST_TITLE="Демо-патч Quorvel 1.1"
    install_typed "$exe" "$game"
    expect_same "$game" "$WORK/demo/new"
}
