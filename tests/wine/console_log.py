# What a program wrote to its Wine console, read back from Wine's console trace
# (WINEDEBUG=trace+console): console_log.py LOG prints the text shown before each
# ReadConsoleW, the reads separated by a line "<read>". The trace keeps about 300 bytes of
# each write; where it cut one short, "<cut>" stands for the rest.
import re
import sys

WRITE = re.compile(r':trace:console:write_console L"(.*)"(\.\.\.)?$')
READ = re.compile(r':trace:console:ReadConsoleW \(')
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}


def decode(quoted):
    out, i = [], 0
    while i < len(quoted):
        c = quoted[i]
        if c != "\\":
            out.append(c)
            i += 1
        elif quoted[i + 1] in ESCAPES:
            out.append(ESCAPES[quoted[i + 1]])
            i += 2
        else:
            out.append(chr(int(quoted[i + 1:i + 5], 16)))
            i += 5
    return "".join(out)


def main():
    parts = []
    with open(sys.argv[1], encoding="utf-8", errors="replace") as log:
        for line in log:
            line = line.rstrip("\n")
            match = WRITE.search(line)
            if match:
                parts.append(decode(match.group(1)) + ("<cut>" if match.group(2) else ""))
            elif READ.search(line):
                parts.append("\n<read>\n")
    sys.stdout.write("".join(parts))


main()
