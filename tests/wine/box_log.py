#!/usr/bin/env python3
# Reads the texts of the message boxes from Wine's trace+msgbox log.
#   box_log.py list LOG        each text, one per line, as a Python literal
#   box_log.py count LOG       how many boxes were shown
#   box_log.py has LOG TEXT    exit 0 when some box showed TEXT
# Wine cuts a long text in its log (about 300 bytes of escaped text) and marks the cut with
# "..." after the closing quote; a cut text matches every TEXT that begins with it.
import re
import sys

LINE = re.compile(r'trace:msgbox:MSGBOX_OnInit L"((?:[^"\\]|\\.)*)"(\.\.\.)?')
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}


def decode(escaped):
    out, i = [], 0
    while i < len(escaped):
        c = escaped[i]
        if c != "\\":
            out.append(c)
            i += 1
        elif escaped[i + 1] in ESCAPES:
            out.append(ESCAPES[escaped[i + 1]])
            i += 2
        else:  # \XXXX: a UTF-16 unit in hex
            out.append(chr(int(escaped[i + 1:i + 5], 16)))
            i += 5
    return "".join(out)


def boxes(path):
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            match = LINE.search(line)
            if match:
                yield decode(match.group(1)), match.group(2) is not None


def main():
    command, path = sys.argv[1], sys.argv[2]
    shown = list(boxes(path))
    if command == "list":
        for text, cut in shown:
            print(repr(text) + (" (cut)" if cut else ""))
    elif command == "count":
        print(len(shown))
    elif command == "has":
        wanted = sys.argv[3]
        found = any(wanted.startswith(text) if cut else wanted == text for text, cut in shown)
        sys.exit(0 if found else 1)
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
