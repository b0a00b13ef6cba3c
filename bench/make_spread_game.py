#!/usr/bin/env python3
# A game-shaped folder pair for the small-files benchmark: COUNT changed files of 1 to 48 KiB
# spread over nested folders (about 40 files a folder), written to ROOT/old and ROOT/new.
#   make_spread_game.py ROOT COUNT
import os
import random
import sys


def main():
    root, count = sys.argv[1], int(sys.argv[2])
    rng = random.Random(11)
    for i in range(count):
        folder = os.path.join("data", "pack%02d" % (i // 400), "set%02d" % (i // 40 % 10))
        name = os.path.join(folder, "item%05d.bin" % i)
        size = rng.randint(1024, 48 * 1024)
        old = bytearray(rng.randbytes(size))
        new = bytearray(old)
        for _ in range(rng.randint(1, 4)):
            new[rng.randrange(size)] ^= 0x5A
        for kind, data in (("old", old), ("new", new)):
            path = os.path.join(root, kind, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
