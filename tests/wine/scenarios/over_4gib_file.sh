# An installer file longer than 4 GiB (a package near the format's 4 GiB - 1 after the image)
# still starts and installs: the loader maps only the image, and the package is read at
# 64-bit offsets. Bytes after the package (here sparse zeros) are not read.
scenario() {
    demo_folders "$WORK/demo"
    local exe game
    exe=$(make_installer "$WORK/demo/old" "$WORK/demo/new" setup)
    truncate -s $(((4 << 30) + (64 << 20))) "$exe"
    game=$(game_from "$WORK/demo/old")
    install_typed "$exe" "$game"
    expect_same "$game" "$WORK/demo/new"
}
