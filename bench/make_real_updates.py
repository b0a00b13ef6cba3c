#!/usr/bin/env python3
# Makes update pairs shaped like the real updates that add folders and remove files, each an
# old/new folder pair under OUT: "localisation" (443 small texts in 30 folders: some changed,
# some removed with the folders they empty, some added in new folders), "modules" (4,046
# module-like files under a versioned folder that the update renames, a few changed),
# "renamed" (an archive of ARCHIVE_MIB moved to a new folder) and "split" (an archive of
# ARCHIVE_MIB split in two). The same arguments always give the same bytes.
# usage: make_real_updates.py OUT [ARCHIVE_MIB]
import os
import random
import sys


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def text(rng, size):
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(400)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + (b"\n" if rng.random() < 0.1 else b" ")
    return bytes(out[:size])


def localisation(rng, root):
    for i in range(443):
        name = f"share/locale/{i % 30:02d}/LC_MESSAGES/pkg{i:03d}.mo"
        data = text(rng, rng.randint(1 << 10, 20 << 10))
        write(f"{root}/old/{name}", data)
        kind = i % 16
        if kind == 1 or i % 30 >= 27:
            continue  # removed; the last three folders are emptied
        if kind == 0:
            data = data[: len(data) // 2] + text(rng, 300) + data[len(data) // 2:]
        write(f"{root}/new/{name}", data)
    for i in range(30):
        write(f"{root}/new/share/locale/new{i % 5}/LC_MESSAGES/added{i:02d}.mo", text(rng, rng.randint(1 << 10, 8 << 10)))


def modules(rng, root):
    for i in range(4046):
        name = f"kernel/drivers/d{i % 97:02d}/m{i:04d}.ko"
        data = rng.randbytes(rng.randint(2 << 10, 40 << 10))
        write(f"{root}/old/lib/modules/6.1.0-17/{name}", data)
        if i % 50 == 0:
            data = data[:100] + rng.randbytes(64) + data[164:]
        write(f"{root}/new/lib/modules/6.1.0-18/{name}", data)


def big(rng, mib):
    return b"".join(rng.randbytes(1 << 20) for _ in range(mib))


def renamed(rng, root, mib):
    data = big(rng, mib)
    write(f"{root}/old/data/maps.pak", data)
    write(f"{root}/new/data/v2/maps.pak", data)
    write(f"{root}/old/game.exe", b"exe")
    write(f"{root}/new/game.exe", b"exe")


def split(rng, root, mib):
    data = big(rng, mib)
    write(f"{root}/old/data/all.pak", data)
    write(f"{root}/new/data/part1.pak", data[: len(data) // 2])
    write(f"{root}/new/data/part2.pak", data[len(data) // 2:])


def main():
    out = sys.argv[1]
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    localisation(random.Random(1), f"{out}/localisation")
    modules(random.Random(2), f"{out}/modules")
    renamed(random.Random(3), f"{out}/renamed", mib)
    split(random.Random(4), f"{out}/split", mib)


if __name__ == "__main__":
    main()
