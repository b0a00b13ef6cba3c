#!/usr/bin/env python3
# Names the Windows executables and DLLs of a release pair: for each PE file of NEW that differs
# from OLD, its format (PE32/PE32+), machine, linker version and the toolchain those point to
# (Go, MSVC, Rust through MSVC's linker, MinGW's GNU ld, llvm-mingw, Delphi). Needs python3-pefile (the
# system's /usr/bin/python3). usage: corpus_pe.py OLD NEW
import collections
import os
import sys

MACHINES = {0x14C: "i386", 0x8664: "x64", 0xAA64: "arm64", 0x1C4: "arm"}


def is_pe(path):
    try:
        with open(path, "rb") as f:
            head = f.read(64)
            if len(head) < 64 or head[:2] != b"MZ":
                return False
            f.seek(int.from_bytes(head[60:64], "little"))
            return f.read(4) == b"PE\0\0"
    except OSError:
        return False


def toolchain(pe, data):
    major, minor = pe.OPTIONAL_HEADER.MajorLinkerVersion, pe.OPTIONAL_HEADER.MinorLinkerVersion
    sections = {s.Name.rstrip(b"\0").decode("latin-1") for s in pe.sections}
    if b"Go build ID:" in data or b"go.buildid" in data or b"runtime.goexit" in data:
        return "Go"
    if ".itext" in sections or "CODE" in sections or (major, minor) == (2, 25):
        return "Delphi"
    rust = b"/rustc/" in data or b"rust_panic" in data
    # MSVC's linker leaves a Rich header; LLVM's lld writes version 14.0 without one.
    if pe.parse_rich_header():
        return "Rust/MSVC" if rust else "MSVC"
    if (major, minor) == (14, 0):
        gnu = ".gcc_exc" in sections or ".eh_fram" in sections
        return ("Rust/" if rust else "") + ("llvm-mingw (lld)" if gnu else "LLVM lld")
    if major == 2:
        return "MinGW (GNU ld)"
    return "unknown"


def describe(path):
    import pefile
    with open(path, "rb") as f:
        data = f.read()
    pe = pefile.PE(data=data, fast_load=True)
    kind = "PE32+" if pe.OPTIONAL_HEADER.Magic == 0x20B else "PE32"
    machine = MACHINES.get(pe.FILE_HEADER.Machine, hex(pe.FILE_HEADER.Machine))
    linker = f"{pe.OPTIONAL_HEADER.MajorLinkerVersion}.{pe.OPTIONAL_HEADER.MinorLinkerVersion}"
    return f"{kind} {machine} linker {linker} {toolchain(pe, data)}"


def same(a, b):
    with open(a, "rb") as x, open(b, "rb") as y:
        return x.read() == y.read()


def describe_pair(old, new):
    """'N x PE32 i386 linker 14.29 MSVC; ...' over NEW's changed PE files, or '' when none."""
    try:
        import pefile  # noqa: F401
    except ImportError:
        return "pefile missing (run with /usr/bin/python3)"
    counts = collections.Counter()
    for root, _, names in os.walk(new):
        for n in names:
            p = os.path.join(root, n)
            if os.path.islink(p) or not is_pe(p):
                continue
            q = os.path.join(old, os.path.relpath(p, new))
            if os.path.isfile(q) and same(p, q):
                continue
            try:
                counts[describe(p)] += 1
            except Exception as e:  # a damaged header is reported, not hidden
                counts[f"unreadable PE ({e.__class__.__name__})"] += 1
    return "; ".join(f"{c} x {d}" for d, c in sorted(counts.items()))


if __name__ == "__main__":
    print(describe_pair(sys.argv[1], sys.argv[2]))
