#!/usr/bin/env python3
# Generates the demo game's old and new folders (the same bytes on every run).
import argparse
import os
import shutil


def noise(seed, size):
    """Deterministic bytes from a 32-bit linear congruential generator."""
    state = seed & 0xFFFFFFFF
    out = bytearray(size)
    for i in range(size):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        out[i] = state >> 24
    return bytes(out)


def write(root, name, data):
    path = os.path.join(root, *name.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def patched(data, edits, new_size=None):
    out = bytearray(data)
    for offset, replacement in edits:
        out[offset:offset + len(replacement)] = replacement
    if new_size is not None:
        out = out[:new_size] + noise(new_size, max(0, new_size - len(out)))
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("out", help="folder that receives old/ and new/")
    out = parser.parse_args().out
    old, new = os.path.join(out, "old"), os.path.join(out, "new")
    for folder in (old, new):
        shutil.rmtree(folder, ignore_errors=True)

    exe = noise(1, 96 * 1024)
    level = noise(2, 48 * 1024)
    music = noise(3, 24 * 1024)
    config_old = b"[game]\r\nversion=1.0\r\nlanguage=ru\r\nfullscreen=1\r\n"
    config_new = b"[game]\r\nversion=1.1\r\nlanguage=ru\r\nfullscreen=1\r\nvsync=1\r\n"
    readme_old = b"Quorvel 1.0\r\nThanks for playing.\r\n"
    readme_new = b"Quorvel 1.1\r\nThanks for playing.\r\nThis update fixes the save bug.\r\n"

    write(old, "Quorvel.exe", exe)
    write(old, "data/config.ini", config_old)
    write(old, "data/levels/level01.map", level)
    write(old, "music/theme.ogg", music)
    write(old, "readme.txt", readme_old)

    # Scattered edits and a longer tail; a shorter level; an unchanged file; one new file.
    write(new, "Quorvel.exe", patched(exe, [(0x40, b"\x11\x22"), (0x8000, b"1.1"), (0x17FF0, b"END")],
                                      new_size=100 * 1024))
    write(new, "data/config.ini", config_new)
    write(new, "data/levels/level01.map", patched(level, [(0x2000, noise(4, 300))], new_size=40 * 1024))
    write(new, "data/levels/level02.map", noise(5, 20 * 1024))
    write(new, "music/theme.ogg", music)
    write(new, "readme.txt", readme_new)


if __name__ == "__main__":
    main()
