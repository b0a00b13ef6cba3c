#!/usr/bin/env python3
# Adds to a demo game's old and new folders (make_demo_folders.py) the files that become delta
# entries in a compact package: an archive with a file inserted, a library with code moved,
# and a new text file. The same bytes on every run. usage: make_delta_folders.py DEMO_DIR
import os
import random
import sys


def write(root, side, name, data):
    path = os.path.join(root, side, *name.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    root = sys.argv[1]
    rng = random.Random(7)
    archive = rng.randbytes(3 << 20)
    write(root, "old", "data/assets.pak", archive)
    write(root, "new", "data/assets.pak", archive[:1 << 20] + rng.randbytes(100000) + archive[1 << 20:])
    code = bytes(rng.choice(b"\x8b\x55\x89\xe5\xc3\x00\x01") for _ in range(400000))
    write(root, "old", "bin/engine.dll", code)
    write(root, "new", "bin/engine.dll", code[:200000] + code[100:3000] + code[200000:])
    write(root, "new", "data/readme.txt", b"Patch notes\r\n" * 20000)


if __name__ == "__main__":
    main()
