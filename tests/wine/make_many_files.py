#!/usr/bin/env python3
# A game of many small files for the long-run scenarios, and checks on a folder patched with it.
#   make_many_files.py ROOT COUNT [shifted]          writes ROOT/old and ROOT/new; shifted:
#                                                    bytes inserted, so that build --compact
#                                                    stores every file as a delta entry
#   make_many_files.py --count-new ROOT GAME         how many files of GAME are new
#   make_many_files.py --check-old-or-new ROOT GAME  exit 1 when a file is missing or neither
import os
import sys

SIZE = 4096


def names(root):
    folder = os.path.join(root, "old", "files")
    return sorted(os.listdir(folder))


def versions(root, name):
    with open(os.path.join(root, "old", "files", name), "rb") as f:
        old = f.read()
    with open(os.path.join(root, "new", "files", name), "rb") as f:
        new = f.read()
    return old, new


def current(game, name):
    with open(os.path.join(game, "files", name), "rb") as f:
        return f.read()


def write(root, count, shifted):
    for kind in ("old", "new"):
        os.makedirs(os.path.join(root, kind, "files"), exist_ok=True)
    for i in range(count):
        old = bytes((i * 7 + k) % 251 for k in range(SIZE))
        new = bytearray(old)
        if shifted:
            new[i % SIZE:i % SIZE] = b"shifted by %d" % i
        else:
            new[i % SIZE] ^= 0xFF
        name = "file%05d.dat" % i
        with open(os.path.join(root, "old", "files", name), "wb") as f:
            f.write(old)
        with open(os.path.join(root, "new", "files", name), "wb") as f:
            f.write(new)


def main():
    if sys.argv[1] == "--count-new":
        root, game = sys.argv[2], sys.argv[3]
        print(sum(current(game, n) == versions(root, n)[1] for n in names(root)))
    elif sys.argv[1] == "--check-old-or-new":
        root, game = sys.argv[2], sys.argv[3]
        missing = [n for n in names(root) if not os.path.isfile(os.path.join(game, "files", n))]
        bad = [n for n in names(root) if n not in missing and current(game, n) not in versions(root, n)]
        for n in missing:
            print("missing: " + n, file=sys.stderr)
        for n in bad:
            print("neither old nor new: " + n, file=sys.stderr)
        bad += missing
        sys.exit(1 if bad else 0)
    else:
        write(sys.argv[1], int(sys.argv[2]), sys.argv[3:] == ["shifted"])


if __name__ == "__main__":
    main()
