#!/usr/bin/env python3
"""The include graph of engine/, ui/ and tools/ between folders: every include must run down the
folder order below, never up, and no two folders may include each other (a cycle). A folder
that is not in the order fails too, so that a new folder takes its place in it on purpose.

Usage: include_order.py SOURCE_DIR [--edges]   (--edges prints the graph between folders)
"""
import collections
import os
import re
import sys

# Lowest first: a folder includes only itself and folders before it in its own line of
# descent. The engine knows neither front end; the installer (ui) and the tool (tools) know
# the engine and not each other.
ORDER = [
    "engine/format",          # the package layout, its validator and writer, Windows-1251
    "engine/crc",             # CRC-32
    "engine/io",              # the one seam to the system: files, folders, boxes, registry
    "engine/decode",          # each entry kind's content source, the delta decoder
    "engine/check",           # the validator's full depth, the package's deep check
    "engine/run",             # PatchClass: the run's states and its two passes
    "tools/orvpatch/os",      # the tool's files, terminal and console per system
    "tools/orvpatch/classic", # the classic kind's encoder
    "tools/orvpatch/compact", # the delta kind's encoder
    "tools/orvpatch/builder", # a package built from two folders
    "tools/installer_maker",  # the installer's resources written into its stub
    "tools/orvpatch/cli",     # the commands, the entry points
    "ui",                     # the Windows installer's window and message loop
]
# Include roots in the order the builds search them (target_include_directories).
ROOTS = ["engine", "tools/orvpatch", "tools/installer_maker", "ui"]
# Folders that must not know one another whatever the order says.
APART = [("ui", "tools/")]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def sources(top):
    for base in ("engine", "ui", "tools"):
        for folder, _, names in os.walk(os.path.join(top, base)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp", ".c")):
                    yield os.path.relpath(os.path.join(folder, name), top)


def resolve(top, source, name):
    for candidate in [os.path.join(os.path.dirname(source), name)] + [os.path.join(r, name) for r in ROOTS]:
        candidate = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(top, candidate)):
            return candidate
    return None


def edges(top):
    found = collections.defaultdict(list)
    for source in sources(top):
        with open(os.path.join(top, source), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(top, source, match.group(1))
                if target is None:
                    continue  # a generated file or a system header
                a, b = os.path.dirname(source), os.path.dirname(target)
                if a != b:
                    found[(a, b)].append("%s:%d includes \"%s\"" % (source, number, match.group(1)))
    return found


def level(folder):
    # A folder below a listed one (cli/installer_unavailable, say) counts as that one.
    best = None
    for i, listed in enumerate(ORDER):
        if folder == listed or folder.startswith(listed + "/"):
            if best is None or len(listed) > len(ORDER[best]):
                best = i
    return best


def faults(found):
    out = []
    for (a, b), where in sorted(found.items()):
        la, lb = level(a), level(b)
        for folder, at in ((a, la), (b, lb)):
            if at is None:
                out.append("%s is not in the folder order (tests/structure/include_order.py): %s" % (folder, where[0]))
        if la is None or lb is None:
            continue
        if lb > la:
            out += ["%s runs up from %s to %s" % (w, a, b) for w in where]
        for x, y in APART:
            if (a.startswith(x) and b.startswith(y)) or (a.startswith(y) and b.startswith(x)):
                out += ["%s joins %s and %s, which stay apart" % (w, a, b) for w in where]
    # A cycle needs an include that runs up, so it is named above; say it as a cycle too.
    graph = collections.defaultdict(set)
    for a, b in found:
        graph[a].add(b)
    done = set()

    def visit(node, path):
        for nxt in sorted(graph[node]):
            if nxt in path:
                out.append("cycle: " + " -> ".join(path[path.index(nxt):] + [nxt]))
            elif nxt not in done:
                visit(nxt, path + [nxt])
        done.add(node)

    for node in sorted(graph):
        if node not in done:
            visit(node, [node])
    return out


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    top = sys.argv[1]
    found = edges(top)
    if "--edges" in sys.argv[2:]:
        for (a, b), where in sorted(found.items(), key=lambda e: (level(e[0][0]) or 0, e[0])):
            print("%-24s -> %-24s %3d" % (a, b, len(where)))
        return 0
    problems = faults(found)
    for problem in problems:
        print(problem)
    if problems:
        print("%d include(s) against the folder order" % len(problems))
        return 1
    print("%d folders, %d folder pairs joined by includes, all running down" % (len(ORDER), len(found)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
