#!/usr/bin/env python3
# Makes the large updates of the compact-package benchmark, each an old/new folder pair under
# OUT: "bigexe" (a ~250 MB x86-like executable rebuilt: functions inserted, removed and changed,
# so the code shifts and every call and address past a change moves), "bigarchive" (a ~1 GiB
# packed archive with entries added, removed and changed, and its index rewritten) and
# "smallfiles" (thousands of small files in folders, some edited, added or removed). The same
# arguments always give the same bytes. bigarchive/fresh-bytes holds how many of its new bytes
# are random draws found nowhere in the old archive, the size below which no patch can go.
# usage: make_scale_updates.py OUT [--exe-mib 250] [--archive-mib 1024] [--files 4000]
import argparse
import bisect
import os
import random
import struct

from make_game_updates import pack, write  # the same archive layout and file writing

OPCODES = bytes([0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0x83, 0xEC, 0x10, 0xC3, 0x5D, 0x31, 0xC0, 0x74, 0x75, 0xEB,
                 0x50, 0x51, 0x52, 0x53, 0x56, 0x57, 0x8D, 0x0F, 0x84, 0x85, 0x39, 0x3B, 0xFF, 0x24, 0x04, 0x00])


def code_bytes(rng, n):
    return bytes(rng.choice(OPCODES) for _ in range(n))


def template(rng):
    """A function body: code pieces with a call (rel32) or an address (abs32) between them."""
    pieces = []
    kinds = []
    for _ in range(rng.randint(10, 160)):
        pieces.append(code_bytes(rng, rng.randint(3, 24)))
        kinds.append(rng.random() < 0.6)  # True: call, False: address
    pieces.append(code_bytes(rng, rng.randint(1, 16)) + b"\xc3")
    return pieces, kinds


def link(functions, templates, pool, base=0x400000):
    """functions: list of (identity, template index); calls and addresses go to identities.
    A reference's target is an identity of the old version's pool, the same in every build (the
    next one still there if it was removed), so a rebuild moves references but keeps their aim."""
    sizes = [sum(map(len, templates[t][0])) + 4 * len(templates[t][1]) for _, t in functions]
    start = {}
    at = 0
    for (ident, _), size in zip(functions, sizes):
        start[ident] = at
        at += size
    idents = sorted(start)
    out = bytearray()
    for ident, t in functions:
        pieces, kinds = templates[t]
        for j, kind in enumerate(kinds):
            out += pieces[j]
            aim = (ident * 2654435761 + j * 40503) % pool
            target = idents[bisect.bisect_left(idents, aim) % len(idents)]
            if kind:
                out += struct.pack("<i", start[target] - (len(out) + 4))
            else:
                out += struct.pack("<I", base + start[target])
        out += pieces[-1]
    return bytes(out)


def bigexe(rng, mib):
    templates = [template(rng) for _ in range(4000)]
    functions = []
    size = 0
    while size < mib << 20:
        t = rng.randrange(len(templates))
        functions.append((len(functions), t))
        size += sum(map(len, templates[t][0])) + 4 * len(templates[t][1])
    old = link(functions, templates, len(functions))
    new_functions = list(functions)
    next_ident = len(functions)
    for _ in range(300):  # new functions, at spread places
        templates.append(template(rng))
        new_functions.insert(rng.randrange(len(new_functions)), (next_ident, len(templates) - 1))
        next_ident += 1
    for _ in range(150):  # removed ones
        del new_functions[rng.randrange(len(new_functions))]
    for _ in range(len(new_functions) // 100):  # changed ones: a new body
        i = rng.randrange(len(new_functions))
        pieces, kinds = templates[new_functions[i][1]]
        pieces = list(pieces)
        for _ in range(3):
            k = rng.randrange(len(pieces))
            pieces[k] = code_bytes(rng, rng.randint(3, 24))
        templates.append((pieces, kinds))
        new_functions[i] = (new_functions[i][0], len(templates) - 1)
    return old, link(new_functions, templates, len(functions))


def bigarchive(rng, mib):
    """The old and new archive, and how many bytes of the new one are random draws found
    nowhere in the old one (a stretch drawn over another counts twice): no patch can be much
    smaller than that."""
    pool = [rng.randbytes(rng.randint(8, 48)) for _ in range(2048)]
    tables = b"".join(rng.choice(pool) for _ in range(400000))

    fresh = 0

    def entry_data(size):
        nonlocal fresh
        if rng.random() < 0.6:
            fresh += size
            return rng.randbytes(size)
        at = rng.randrange(len(tables) - min(size, len(tables) - 1))
        data = tables[at:at + size]
        return (data * (size // len(data) + 1))[:size]

    entries = []
    total = 0
    while total < mib << 20:
        size = rng.randint(64 << 10, 16 << 20)
        entries.append((f"data/entry{len(entries):05d}.bin".encode(), entry_data(size)))
        total += size
    fresh = 0  # the old entries' draws are in the old archive
    newer = list(entries)
    for _ in range(len(newer) // 20):  # removed
        del newer[rng.randrange(len(newer))]
    for _ in range(len(newer) // 20):  # changed: stretches rewritten, some grown
        i = rng.randrange(len(newer))
        data = bytearray(newer[i][1])
        for _ in range(4):
            at = rng.randrange(len(data))
            data[at:at + 4096] = rng.randbytes(4096)
            fresh += 4096
        newer[i] = (newer[i][0], bytes(data))
    for k in range(len(newer) // 20):  # added
        newer.insert(rng.randrange(len(newer)), (f"data/added{k:05d}.bin".encode(), entry_data(rng.randint(64 << 10, 8 << 20))))
    return pack(entries), pack(newer), fresh


def smallfiles(rng, count, out):
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(3000)]
    names = [f"f{i // 100:02d}/file{i:05d}.{rng.choice(['txt', 'bin', 'lua'])}" for i in range(count)]
    for name in names:
        size = rng.randint(1 << 10, 64 << 10)
        if name.endswith(".bin"):
            data = rng.randbytes(size // 2) + bytes(size - size // 2)
        else:
            data = b" ".join(rng.choice(words) for _ in range(size // 6))
        write(os.path.join(out, "old", name), data)
        if rng.random() < 0.01:
            continue  # removed in the new version
        if rng.random() < 0.08:
            data = bytearray(data)
            for _ in range(3):
                at = rng.randrange(len(data))
                data[at:at + 16] = rng.randbytes(rng.randint(1, 40))
            data = bytes(data)
        write(os.path.join(out, "new", name), data)
    for i in range(count // 50):
        write(os.path.join(out, "new", f"f{i % 40:02d}/added{i:04d}.txt"), b" ".join(rng.choice(words) for _ in range(2000)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--exe-mib", type=int, default=250)
    parser.add_argument("--archive-mib", type=int, default=1024)
    parser.add_argument("--files", type=int, default=4000)
    parser.add_argument("--only", choices=["bigexe", "bigarchive", "smallfiles"])
    args = parser.parse_args()
    if args.only in (None, "bigexe"):
        old, new = bigexe(random.Random(1), args.exe_mib)
        write(os.path.join(args.out, "bigexe", "old", "game.exe"), old)
        write(os.path.join(args.out, "bigexe", "new", "game.exe"), new)
    if args.only in (None, "bigarchive"):
        old, new, fresh = bigarchive(random.Random(2), args.archive_mib)
        write(os.path.join(args.out, "bigarchive", "old", "data.pak"), old)
        write(os.path.join(args.out, "bigarchive", "new", "data.pak"), new)
        write(os.path.join(args.out, "bigarchive", "fresh-bytes"), b"%d\n" % fresh)
    if args.only in (None, "smallfiles"):
        smallfiles(random.Random(3), args.files, os.path.join(args.out, "smallfiles"))


if __name__ == "__main__":
    main()
