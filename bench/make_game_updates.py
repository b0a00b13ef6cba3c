#!/usr/bin/env python3
# Makes the three game-like updates of the compact-package benchmark, each an old/new folder
# pair under OUT: "archive" (a packed archive with a file inserted in the middle and its index
# rewritten), "executable" (x86-like code rebuilt with a function inserted, so every call and
# address past it moves) and "textures" (a texture pack with a few images replaced). The same
# arguments always give the same bytes. The archive's and the texture pack's folders also get
# fresh-bytes: how many of the new bytes are random draws found nowhere in the old file, the
# size below which no patch can go.
import argparse
import os
import random
import struct


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def table_like(rng, size):
    """Records drawn from a small pool: level data, scripts, tables."""
    pool = [rng.randbytes(rng.randint(8, 48)) for _ in range(512)]
    out = bytearray()
    while len(out) < size:
        out += pool[rng.randrange(len(pool))]
    del out[size:]
    return bytes(out)


def pack(entries):
    """A packed archive: a count, then per entry a 32-byte name, its offset and size, then the data."""
    index = bytearray(struct.pack("<I", len(entries)))
    offset = 4 + len(entries) * 40
    for name, data in entries:
        index += name.ljust(32, b"\0") + struct.pack("<II", offset, len(data))
        offset += len(data)
    return b"".join([bytes(index)] + [d for _, d in entries])


def archive(rng, mib):
    files = []
    total = 0
    while total < mib << 20:
        size = rng.randint(64 << 10, 3 << 20)
        data = rng.randbytes(size) if rng.random() < 0.6 else table_like(rng, size)
        files.append((f"file{len(files):04d}.bin".encode(), data))
        total += size
    inserted = (b"newfile.bin", table_like(rng, 1 << 20)[: 600 << 10] + rng.randbytes(1400 << 10))
    newer = files[: len(files) // 2] + [inserted] + files[len(files) // 2:]

    return pack(files), pack(newer), 1400 << 10


def executable(rng, mib):
    """Code made of instructions, some calling functions by rel32 or loading addresses of a
    data section; the rebuild inserts a function in the middle of the code."""
    code_size = (mib << 20) * 3 // 4
    program = []  # (kind, value): raw bytes, call to function index, address of data item
    functions = []
    size = 0
    while size < code_size:
        if rng.random() < 0.01:
            functions.append(len(program))
        r = rng.random()
        if r < 0.06:
            program.append(("call", rng.randrange(1 << 30)))
            size += 5
        elif r < 0.10:
            program.append(("addr", rng.randrange(1 << 30)))
            size += 6
        else:
            n = rng.randint(1, 6)
            program.append(("raw", bytes(rng.choice(OPCODE_BYTES) for _ in range(n))))
            size += n
    data_items = [table_like(rng, rng.randint(16, 4096)) for _ in range(((mib << 20) // 4) // 2000)]
    # Functions start every 97 instructions of the old build; the new one calls the same ones.
    program = [(i, kind, value) for i, (kind, value) in enumerate(program)]
    starts = list(range(0, len(program), 97))
    insert_at = len(program) // 2
    new_function = [(len(program) + i, "raw", bytes(rng.choice(OPCODE_BYTES) for _ in range(rng.randint(1, 6))))
                    for i in range(3000)]
    new_function += [(len(program) + 3000 + i, "call", rng.randrange(1 << 30)) for i in range(40)]

    def link(prog):
        offsets = []
        where = {}
        at = 0
        for ident, kind, value in prog:
            offsets.append(at)
            where[ident] = at
            at += 5 if kind == "call" else 6 if kind == "addr" else len(value)
        data_base = 0x400000 + at
        data_offsets = []
        d = 0
        for item in data_items:
            data_offsets.append(d)
            d += len(item)
        out = bytearray()
        for (ident, kind, value), here in zip(prog, offsets):
            if kind == "call":
                target = where[starts[value % len(starts)]]
                out += b"\xe8" + struct.pack("<i", target - (here + 5))
            elif kind == "addr":
                out += b"\x8b\x05" + struct.pack("<I", data_base + data_offsets[value % len(data_offsets)])
            else:
                out += value
        # Data section with a table of pointers into the code (vtables, jump tables).
        out += b"".join(data_items)
        for i in range(0, len(starts), 3):
            out += struct.pack("<I", 0x400000 + where[starts[i]])
        return bytes(out)

    return link(program), link(program[:insert_at] + new_function + program[insert_at:])


OPCODE_BYTES = bytes(range(0x00, 0x90, 3)) + b"\x89\x8b\xc3\x55\x48\x83\xc4\x5d\x74\x75\x0f\x85\x84"


def textures(rng, mib):
    count = max(8, (mib << 20) // (256 << 10))
    images = [rng.randbytes(256 << 10) for _ in range(count)]
    newer = list(images)
    for i in rng.sample(range(count), 5):
        newer[i] = rng.randbytes(256 << 10)
    return b"".join(images), b"".join(newer), 5 * (256 << 10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--archive-mib", type=int, default=64)
    parser.add_argument("--executable-mib", type=int, default=8)
    parser.add_argument("--textures-mib", type=int, default=32)
    args = parser.parse_args()
    rng = random.Random(2026)
    for name, make, mib, file in (("archive", archive, args.archive_mib, "data/main.pak"),
                                  ("executable", executable, args.executable_mib, "game.exe"),
                                  ("textures", textures, args.textures_mib, "data/textures.pak")):
        old, new, *fresh = make(rng, mib)
        write(os.path.join(args.out, name, "old", file), old)
        write(os.path.join(args.out, name, "new", file), new)
        if fresh:
            write(os.path.join(args.out, name, "fresh-bytes"), b"%d\n" % fresh[0])


if __name__ == "__main__":
    main()
