#!/usr/bin/env python3
# Adds to a demo game's old and new folders (make_demo_folders.py) what real updates do: new
# folders at several depths, files the update removes with the folders they empty, a folder a
# player's file keeps, a renamed, a moved and a split file. The player's file goes into GAME_DIR only.
# The same bytes on every run. usage: make_update_folders.py DEMO_DIR GAME_DIR
import os
import random
import sys


def write(root, name, data):
    path = os.path.join(root, *name.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    demo, game = sys.argv[1], sys.argv[2]
    old, new = os.path.join(demo, "old"), os.path.join(demo, "new")
    rng = random.Random(18)
    maps = rng.randbytes(300000)
    write(old, "data/maps.pak", maps)          # renamed
    write(new, "data/v2/maps.pak", maps)
    music = rng.randbytes(50000)
    write(old, "sound/music/theme.ogg", music)  # moved across folders
    write(new, "audio/tracks/theme.ogg", music)
    archive = rng.randbytes(120000)
    write(old, "data/archive.pak", archive)  # split in two
    write(new, "data/part1.pak", archive[:70000])
    write(new, "data/part2.pak", archive[70000:])
    write(old, "plugins/old/a.dll", rng.randbytes(7000))  # removed, folders emptied
    write(old, "plugins/old/deeper/b.dll", rng.randbytes(3000))
    write(old, "stale.txt", b"")
    write(old, "mods/stock.mod", rng.randbytes(2000))  # removed; the player's file keeps mods
    write(new, "levels/dlc/one/level.map", rng.randbytes(20000))  # new folders
    write(new, "lang/ru/texts.dat", "Тексты".encode("cp1251") * 100)
    write(game, "mods/my.cfg", b"the player's own settings\r\n")


if __name__ == "__main__":
    main()
