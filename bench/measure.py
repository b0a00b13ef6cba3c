#!/usr/bin/env python3
# Runs a command and writes to OUT its wall time in seconds, its peak resident memory (KiB,
# from the kernel's accounting, mapped file pages included) and its peak anonymous memory
# (KiB, what it allocated, sampled every 10 ms from /proc). usage: measure.py OUT COMMAND...
import os
import sys
import time


def anon_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    begin = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.execvp(sys.argv[2], sys.argv[2:])
    peak = 0
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            break
        peak = max(peak, anon_kib(pid))
        time.sleep(0.01)
    seconds = time.monotonic() - begin
    code = os.waitstatus_to_exitcode(status)
    with open(sys.argv[1], "w") as out:
        out.write(f"{seconds:.3f} {usage.ru_maxrss} {peak}\n")
    sys.exit(code)


if __name__ == "__main__":
    main()
