#!/usr/bin/env python3
# Makes the old/new game folder pair of the orvpatch benchmark: about 200 MiB in about 40
# files, with scattered small edits, appended tails, shrunk and untouched files and a few new
# files. The same arguments always give the same bytes.
import argparse
import os
import random


def asset(rng, size, compressible):
    """Random bytes for packed assets, or records drawn from a small pool for tables."""
    if not compressible:
        return bytearray(rng.randbytes(size))
    pool = [rng.randbytes(rng.randint(8, 48)) for _ in range(512)]
    out = bytearray()
    while len(out) < size:
        out += pool[rng.randrange(len(pool))]
    del out[size:]
    return out


def scatter_edits(rng, data, count):
    for _ in range(count):
        length = rng.randint(1, 32)
        at = rng.randrange(max(1, len(data) - length))
        data[at:at + length] = rng.randbytes(length)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("folder", help="gets old/ and new/")
    parser.add_argument("--mib", type=int, default=200, help="total size of the old folder")
    parser.add_argument("--files", type=int, default=40)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)

    mean = args.mib * 1024 * 1024 // args.files
    folders = ["data", "data/maps", "data/sound", "video", "bin"]
    for i in range(args.files):
        name = "%s/file%02d.%s" % (folders[i % len(folders)], i, ("pak", "map", "wav", "bik", "dll")[i % 5])
        size = rng.randint(mean // 2, mean * 3 // 2)
        old = asset(rng, size, compressible=(i % 3 == 0))
        new = bytearray(old)
        kind = i % 10
        if kind < 6:  # scattered small edits
            scatter_edits(rng, new, rng.randint(20, 400))
        elif kind == 6:  # appended tail and a few edits
            scatter_edits(rng, new, 10)
            new += asset(rng, rng.randint(64 * 1024, 1024 * 1024), compressible=True)
        elif kind == 7:  # shrunk, with edits
            del new[len(new) * 9 // 10:]
            scatter_edits(rng, new, 30)
        # 8 and 9: unchanged
        write(os.path.join(args.folder, "old", name), old)
        write(os.path.join(args.folder, "new", name), new)
    for i in range(3):
        name = "data/new%d.pak" % i
        write(os.path.join(args.folder, "new", name), asset(rng, rng.randint(256 * 1024, 2 * 1024 * 1024), i == 0))


if __name__ == "__main__":
    main()
