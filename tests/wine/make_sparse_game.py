#!/usr/bin/env python3
# A game of one large sparse archive with a few changed bytes, for the large-file scenarios.
#   make_sparse_game.py ROOT SIZE             writes ROOT/old and ROOT/new (data/archive.pak)
#   make_sparse_game.py --is ROOT GAME old|new  exit 1 unless GAME's archive is that version
import os
import sys

NAME = os.path.join("data", "archive.pak")


def marks(size, version):
    # Bytes at the start, past 2 GiB where the file reaches it, and at the end.
    places = [0, size // 2, min(size - 16, (1 << 31) + 5), size - 8]
    text = b"old!" if version == "old" else b"NEW!"
    return [(offset, text) for offset in places]


def write(root, size):
    for version in ("old", "new"):
        path = os.path.join(root, version, NAME)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.truncate(size)
            for offset, text in marks(size, version):
                f.seek(offset)
                f.write(text)


def is_version(game, version):
    path = os.path.join(game, NAME)
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        for offset, text in marks(size, version):
            f.seek(offset)
            if f.read(len(text)) != text:
                return False
    return True


if __name__ == "__main__":
    if sys.argv[1] == "--is":
        sys.exit(0 if is_version(sys.argv[3], sys.argv[4]) else 1)
    write(sys.argv[1], int(sys.argv[2]))
