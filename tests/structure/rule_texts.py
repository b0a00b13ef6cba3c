#!/usr/bin/env python3
"""Every text the validator and the delta check can report appears in docs/package-format.md.

The texts are the English string literals of the files below (comments, static_assert and
throw messages left out). The name rules' texts are put together at compile time from a name
("entry name", "source name", the arguments of textsFor) and a rule (the second argument of
named); each pair counts.

Usage: rule_texts.py SOURCE_DIR
"""
import os
import re
import sys

FILES = [
    "engine/format/package.cpp",
    "engine/format/package_names.cpp",
    "engine/format/records.cpp",
    "engine/check/package_validation.cpp",
    "engine/check/package_scan.cpp",
    "engine/decode/delta_decoder.cpp",
    "engine/decode/delta_predict.cpp",
    "engine/decode/delta_streams.cpp",
    "engine/decode/delta_streams.h",
    "engine/decode/delta_zstd.cpp",
    "engine/decode/delta_lzma.cpp",
    "engine/decode/delta_bzip2.cpp",
]
DOCUMENT = "docs/package-format.md"
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def code_of(text):
    # Comments out, string literals kept (a // inside a literal is no comment).
    out, i = [], 0
    while i < len(text):
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = len(text) if i < 0 else i
        elif text.startswith("/*", i):
            i = text.find("*/", i) + 2
        elif text[i] == '"':
            end = LITERAL.match(text, i).end()
            out.append(text[i:end])
            i = end
        elif text.startswith("'\"'", i):
            out.append("' '")
            i += 3
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def unescape(literal):
    return literal.encode().decode("unicode_escape")


def texts(top):
    found = {}
    for path in FILES:
        full = os.path.join(top, path)
        if not os.path.exists(full):
            continue
        code = code_of(open(full, encoding="utf-8").read())
        code = re.sub(r'(static_assert\s*\([^;]*;|throw\s+"[^"]*")', "", code)
        prefixes = [unescape(p) for p in re.findall(r'textsFor\(\s*"((?:[^"\\]|\\.)*)"\s*\)', code)]
        rules = [unescape(r) for r in re.findall(r'named\(\s*\w+\s*,\s*"((?:[^"\\]|\\.)*)"\s*\)', code)]
        for prefix in prefixes:
            for rule in rules:
                found.setdefault(prefix + " " + rule, path)
        code = re.sub(r'textsFor\(\s*"(?:[^"\\]|\\.)*"\s*\)', "", code)
        code = re.sub(r'named\(\s*\w+\s*,\s*"(?:[^"\\]|\\.)*"\s*\)', "", code)
        for literal in LITERAL.findall(code):
            text = unescape(literal)
            # A text is a phrase; formats, separators and names are not.
            if re.search(r"[a-z]+ +[a-z]", text) and "%" not in text:
                found.setdefault(text, path)
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    top = sys.argv[1]
    # Markdown wraps its lines: a text may run over a line end.
    document = " ".join(open(os.path.join(top, DOCUMENT), encoding="utf-8").read().split())
    found = texts(top)
    missing = sorted((path, text) for text, path in found.items() if text not in document)
    for path, text in missing:
        print('%s: "%s" is not in %s' % (path, text, DOCUMENT))
    if missing:
        print("%d of %d texts missing" % (len(missing), len(found)))
        return 1
    print("%d texts, each in %s" % (len(found), DOCUMENT))
    return 0


if __name__ == "__main__":
    sys.exit(main())
