#!/usr/bin/env python3
# Measures orvpatch against the peer delta tools on the corpus of real releases (pairs.tsv of
# bench/corpus_fetch.py): package sizes against bsdiff, xdelta3 -9 and zstd --patch-from
# --long=31 at -3, -19 and --ultra -22, each run file by file over the files of NEW that
# differ from OLD (a file only in NEW is made from a one-byte file, so each peer compresses it
# alone); build time and peak memory against zstd -3; apply time and memory against the
# classic package's apply and `zstd -d`; the installer under Wine against its classic run.
# Peer sizes are cached per pair under CORPUS/peers (the releases never change); the two
# references timed against orvpatch (zstd -3 build, zstd -19 patches decoded) run again in
# every run, one process at a time like orvpatch. Called by bench/real_corpus.sh.
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure import anon_kib  # noqa: E402  (the same sampler as the other benchmarks)

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = ["bsdiff", "xdelta3", "zstd3", "zstd19", "zstd22"]
SHOWN = {"bsdiff": "bsdiff", "xdelta3": "xdelta3 -9", "zstd3": "zstd -3", "zstd19": "zstd -19",
         "zstd22": "zstd -22", "compact": "compact", "classic": "classic"}
ZSTD_LIMIT = 2 << 30  # zstd refuses a --patch-from reference (or input) past 2 GiB
# The Wine harness knows the installer window by this title.
TEXTS = ["--title", "Тестовый патч Quorvel", "--reg-key", "SOFTWARE\\Quorvel", "--reg-value", "InstallPath", "--quiet"]


def run(cmd, cwd=None, env=None, out=subprocess.DEVNULL):
    """Runs CMD; returns (seconds, peak resident KiB as /usr/bin/time -v counts it, peak
    anonymous KiB sampled every 10 ms). A failure raises with the command's messages."""
    err = tempfile.TemporaryFile()
    begin = time.monotonic()
    p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=out, stderr=err)
    peak = 0
    while True:
        pid, status, usage = os.wait4(p.pid, os.WNOHANG)
        if pid:
            break
        peak = max(peak, anon_kib(p.pid))
        time.sleep(0.01)
    seconds = time.monotonic() - begin
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        err.seek(0)
        raise RuntimeError(f"{' '.join(map(str, cmd))}: exit {p.returncode}: {err.read().decode(errors='replace')[-2000:]}")
    return seconds, usage.ru_maxrss, peak


def same(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as x, open(b, "rb") as y:
        while True:
            p, q = x.read(1 << 20), y.read(1 << 20)
            if p != q:
                return False
            if not p:
                return True


def files_of(top):
    out = []
    for root, _, names in os.walk(top):
        for n in names:
            p = os.path.join(root, n)
            if os.path.isfile(p) and not os.path.islink(p):
                out.append(os.path.relpath(p, top))
    return sorted(out)


def changes(pair):
    """NEW's files that differ from OLD (or are new), and OLD's files NEW lacks."""
    old, new = pair["old"], pair["new"]
    changed = [f for f in files_of(new)
               if not os.path.isfile(os.path.join(old, f)) or not same(os.path.join(old, f), os.path.join(new, f))]
    newset = set(files_of(new))
    removed = [f for f in files_of(old) if f not in newset]
    return changed, removed


def peer_command(tool, src, dst, patch):
    return {
        "zstd3": ["zstd", "-q", "-f", "-3", "--long=31", f"--patch-from={src}", dst, "-o", patch],
        "zstd19": ["zstd", "-q", "-f", "-19", "--long=31", f"--patch-from={src}", dst, "-o", patch],
        "zstd22": ["zstd", "-q", "-f", "--ultra", "-22", "--long=31", f"--patch-from={src}", dst, "-o", patch],
        # -D: xdelta3 would otherwise unpack gzip, bzip2 and xz inputs and pack its output
        # again, which need not give the same bytes.
        "xdelta3": ["xdelta3", "-9", "-D", "-f", "-e", "-s", src, dst, patch],
        "bsdiff": ["bsdiff", src, dst, patch],
    }[tool]


# Peer results measured before xdelta3 ran with -D are measured again where it matters.
COMMAND_VERSION = 2
PACKED_MAGICS = (b"\x1f\x8b", b"\x1f\x9d", b"BZh", b"\xfd7zXZ\x00")


def packed(path):
    """The file starts as a gzip, compress, bzip2 or xz stream (what xdelta3 unpacks)."""
    try:
        with open(path, "rb") as f:
            head = f.read(6)
    except OSError:
        return False
    return any(head.startswith(m) for m in PACKED_MAGICS)


def skip_reason(tool, src, dst, bsdiff_max):
    big = max(os.path.getsize(src), os.path.getsize(dst))
    if tool.startswith("zstd") and big >= ZSTD_LIMIT:
        return "over 2 GiB: zstd cannot patch it"
    if tool == "bsdiff" and big > bsdiff_max:
        return f"over {bsdiff_max >> 20} MiB: bsdiff skipped (hours, some 17 times the file in memory)"
    return None


def run_peer(pair, tool, changed, patches, bsdiff_max, keep, known=None):
    """One peer over the pair's changed files: per file its patch size, time and peak memory;
    the files of `known` (cached results) are taken from there."""
    os.makedirs(patches, exist_ok=True)
    empty = os.path.join(patches, ".empty")
    with open(empty, "wb") as f:
        f.write(b"\0")  # bsdiff cannot read an empty file
    result = {}
    for f in changed:
        if known and f in known:
            result[f] = known[f]
            continue
        src = os.path.join(pair["old"], f)
        if not os.path.isfile(src):
            src = empty
        dst = os.path.join(pair["new"], f)
        why = skip_reason(tool, src, dst, bsdiff_max)
        if why:
            result[f] = {"skipped": why}
            continue
        patch = os.path.join(patches, f + ".patch")
        os.makedirs(os.path.dirname(patch), exist_ok=True)
        try:
            s, rss, _ = run(peer_command(tool, src, dst, patch))
        except RuntimeError as e:  # the peer's failure counts as a file it cannot patch
            result[f] = {"skipped": f"failed: {str(e)[-200:]}"}
            continue
        result[f] = {"size": os.path.getsize(patch), "s": s, "rss": rss, "command": COMMAND_VERSION}
        if not keep:
            os.unlink(patch)
    return result


def total(per_file):
    """(bytes, seconds, peak KiB, skipped reasons) over a peer's files."""
    size = sec = rss = 0
    skipped = []
    for f, r in per_file.items():
        if "skipped" in r:
            skipped.append((f, r["skipped"]))
        else:
            size += r["size"]
            sec += r["s"]
            rss = max(rss, r["rss"])
    return size, sec, rss, skipped


def inspect_sizes(orvpatch, package):
    out = subprocess.run([orvpatch, "inspect", package, "--json"], check=True, capture_output=True, text=True).stdout
    doc = json.loads(out)
    return {e["name"].lstrip("\\").replace("\\", "/"): e for e in doc["entries"]}


def prepare_game(pair, changed, game):
    """A game folder that is OLD: hard links for the files the package only reads, real copies
    of the files it rewrites, so that OLD itself is never written."""
    shutil.rmtree(game, ignore_errors=True)
    subprocess.run(["cp", "-al", pair["old"], game], check=True)
    for f in changed:
        src = os.path.join(pair["old"], f)
        if os.path.isfile(src):
            dst = os.path.join(game, f)
            os.unlink(dst)
            shutil.copy2(src, dst)


def check_game(pair, changed, removed, game, what):
    for f in changed:
        if not os.path.isfile(os.path.join(game, f)) or not same(os.path.join(game, f), os.path.join(pair["new"], f)):
            raise RuntimeError(f"{pair['name']}: {what} did not give NEW's {f}")
    for f in removed:
        if os.path.exists(os.path.join(game, f)):
            raise RuntimeError(f"{pair['name']}: {what} left {f}, which NEW lacks")


def warm(paths):
    for p in paths:
        with open(p, "rb") as f:
            while f.read(8 << 20):
                pass


class Runner:
    def __init__(self, a):
        self.a = a
        self.orvpatch = a.orvpatch
        self.work = a.work
        self.peer_cache = os.path.join(a.corpus, "peers")

    def log(self, text):
        print(text, file=sys.stderr, flush=True)

    def peers(self, pair, changed):
        """Every peer's per-file results, from the cache or measured now (in parallel: their
        sizes are what counts; the timed references run again below)."""
        d = os.path.join(self.peer_cache, pair["name"])
        results, todo = {}, []
        for tool in PEERS:
            path = os.path.join(d, tool + ".json")
            files = {}
            if os.path.exists(path) and not self.a.redo_peers:
                with open(path) as f:
                    files = json.load(f).get("files", {})
            # A file skipped for its size is tried again once the limit allows it; a size
            # measured under a higher limit stays (the zstd -19 patches must be there too).
            usable = {f: r for f, r in files.items() if f in changed and not self.retry(pair, tool, f, r)}
            if tool == "zstd19":
                usable = {f: r for f, r in usable.items()
                          if "skipped" in r or os.path.exists(os.path.join(d, tool, f + ".patch"))}
            results[tool] = usable
            if len(usable) != len(changed):
                todo.append(tool)
        return d, results, todo

    def retry(self, pair, tool, f, r):
        src = os.path.join(pair["old"], f)
        dst = os.path.join(pair["new"], f)
        if "skipped" not in r:
            return (tool == "xdelta3" and r.get("command", 1) < COMMAND_VERSION
                    and (packed(src) or packed(dst)))
        return skip_reason(tool, src if os.path.isfile(src) else dst, dst, self.a.bsdiff_max) is None

    def fill_peers(self, pairs):
        jobs = []
        for pair in pairs:
            d, results, todo = self.peers(pair, pair["changed"])
            pair["peers"] = results
            for tool in todo:
                jobs.append((pair, tool, d))
        if not jobs:
            return
        self.log(f"peers: {len(jobs)} runs to make ({self.a.jobs} at once), cached under {self.peer_cache}")

        def one(job):
            pair, tool, d = job
            keep = tool == "zstd19"  # decoded again in every run as the apply reference
            files = run_peer(pair, tool, pair["changed"], os.path.join(d, tool), self.a.bsdiff_max, keep,
                             pair["peers"].get(tool))
            tmp = os.path.join(d, tool + ".json.tmp")
            with open(tmp, "w") as f:
                json.dump({"files": files}, f)
            os.replace(tmp, os.path.join(d, tool + ".json"))
            if not keep:
                shutil.rmtree(os.path.join(d, tool), ignore_errors=True)
            return pair, tool, files

        # The slowest first, so that the pool does not end on one long run.
        jobs.sort(key=lambda j: -sum(os.path.getsize(os.path.join(j[0]["new"], f)) for f in j[0]["changed"])
                  * (4 if j[1] in ("zstd22", "bsdiff") else 1))
        with concurrent.futures.ThreadPoolExecutor(self.a.jobs) as pool:
            for pair, tool, files in pool.map(one, jobs):
                pair["peers"][tool] = files
                size, sec, _, skipped = total(files)
                self.log(f"  {pair['name']} {SHOWN[tool]}: {size} B, {sec:.1f} s" + (f", {len(skipped)} files skipped" if skipped else ""))

    def measure_pair(self, pair):
        name, old, new = pair["name"], pair["old"], pair["new"]
        changed, removed = pair["changed"], pair["removed"]
        d = os.path.join(self.work, name)
        os.makedirs(d, exist_ok=True)
        r = pair.setdefault("m", {})
        warm([os.path.join(old, f) for f in changed if os.path.isfile(os.path.join(old, f))] +
             [os.path.join(new, f) for f in changed])
        for kind in ("classic", "compact"):
            pkg = os.path.join(d, kind + ".pkg")
            cmd = [self.orvpatch, "build", old, new, "-o", pkg, *TEXTS] + (["--compact"] if kind == "compact" else [])
            try:
                r[kind + "_build"] = self.median(lambda: run(cmd))
                r[kind + "_size"] = os.path.getsize(pkg)
            except RuntimeError as e:  # a classic package past 4 GiB is refused
                self.log(f"  {name}: {kind} build failed: {str(e)[:300]}")
                r[kind + "_build"] = None
        if r.get("compact_build") is None:
            raise RuntimeError(f"{name}: the compact build failed")
        r["entries"] = inspect_sizes(self.orvpatch, os.path.join(d, "compact.pkg"))
        # The build reference: zstd -3 --long=31 --patch-from, file by file, one at a time.
        def zstd3():
            _, sec, rss, skipped = total(run_peer(pair, "zstd3", changed, os.path.join(d, "zstd3"), self.a.bsdiff_max, False))
            return sec, rss, len(skipped)
        r["zstd3_build"] = self.median(zstd3)
        shutil.rmtree(os.path.join(d, "zstd3"), ignore_errors=True)
        # Applies: the classic and compact packages, with and without flushes (eatmydata).
        game = os.path.join(d, "game")
        for kind in ("classic", "compact"):
            if r.get(kind + "_build") is None:
                continue
            for flush in ("flushed", "unflushed"):
                cmd = [self.orvpatch, "apply", os.path.join(d, kind + ".pkg"), game, "--yes"]
                if flush == "unflushed":
                    cmd = ["eatmydata"] + cmd

                def apply():
                    prepare_game(pair, changed, game)
                    warm([os.path.join(d, kind + ".pkg")])
                    subprocess.run(["sync"], check=True)
                    measured = run(cmd)
                    check_game(pair, changed, removed, game, f"the {kind} package")
                    return measured
                r[f"{kind}_apply_{flush}"] = self.median(apply)
        shutil.rmtree(game, ignore_errors=True)
        # The apply reference: zstd -19's patches decoded, file by file (zstd does not flush).
        zd = os.path.join(self.peer_cache, name, "zstd19")
        files = pair["peers"]["zstd19"]
        if any("skipped" in v for v in files.values()):
            r["zstd_d"] = None
        else:
            out = os.path.join(d, "zstd-d")
            empty = os.path.join(zd, ".empty")

            def decode():
                sec = rss = 0
                for f in changed:
                    src = os.path.join(old, f)
                    if not os.path.isfile(src):
                        src = empty
                    o = os.path.join(out, f)
                    os.makedirs(os.path.dirname(o), exist_ok=True)
                    s, m, _ = run(["zstd", "-q", "-f", "-d", "--long=31", f"--patch-from={src}",
                                   os.path.join(zd, f + ".patch"), "-o", o])
                    sec += s
                    rss = max(rss, m)
                    if not same(o, os.path.join(new, f)):
                        raise RuntimeError(f"{name}: zstd -d did not give NEW's {f}")
                return sec, rss
            r["zstd_d"] = self.median(decode)
            shutil.rmtree(out, ignore_errors=True)
        if self.a.wine and sum(os.path.getsize(os.path.join(new, f)) for f in changed) >= self.a.wine_min:
            self.wine(pair, d)

    def median(self, once):
        """`once` run --repeat times: the median time, the highest of each other figure."""
        runs = sorted((once() for _ in range(self.a.repeat)), key=lambda t: t[0])
        middle = runs[len(runs) // 2]
        return (middle[0],) + tuple(max(t[i] for t in runs) for i in range(1, len(middle)))

    def wine(self, pair, d):
        r = pair["m"]
        template = self.a.wine_template
        if not os.path.isdir(template):
            subprocess.run(["bash", os.path.join(HERE, "..", "tests", "wine", "make_template_prefix.sh"), template],
                           check=True, stdout=subprocess.DEVNULL)
        env = dict(os.environ, ORVPATCH=self.orvpatch, ORV_WINE_TEMPLATE=template,
                   ORV_SOURCE_DIR=os.path.dirname(HERE))
        for kind in ("classic", "compact"):
            if r.get(kind + "_build") is None:
                continue
            exe = os.path.join(d, kind + ".exe")
            subprocess.run([self.orvpatch, "installer", os.path.join(d, kind + ".pkg"), "-o", exe], check=True,
                           stdout=subprocess.DEVNULL)
            p = subprocess.run(["bash", os.path.join(HERE, "installer_compact_run.sh"), exe, pair["old"], pair["new"]],
                               env=env, capture_output=True, text=True)
            if p.returncode != 0:
                self.log(f"  {pair['name']}: the {kind} installer failed under Wine: {p.stderr[-500:]}")
                r[kind + "_wine"] = None
                continue
            s, peak = p.stdout.split()
            r[kind + "_wine"] = (float(s), int(peak))
            os.unlink(exe)


def ratio(a, b):
    return f"{a / b:.2f}" if a is not None and b else "n/a"


def seconds(s):
    return f"{s:.3f}" if s < 10 else f"{s:.1f}"


def mib(kib):
    return f"{kib / 1024:.0f}"


def smallest_peer(p):
    best = None
    for t in PEERS:
        size, _, _, skipped = total(p["peers"][t])
        if not skipped and (best is None or size < best[1]):
            best = (t, size)
    return best


def bounds(pairs):
    """How many pairs keep each goal, with the median and the worst ratio."""
    def line(what, values, limit, goal=None):
        values = sorted(v for v in values if v is not None)
        if not values:
            return f"- {what}: no pair measured"
        n = len(values)
        median = (values[(n - 1) // 2] + values[n // 2]) / 2
        kept = sum(v <= limit for v in values)
        return (f"- {what} ({goal or f'at most {limit}'}): {kept} of {n} pairs within {limit}; median {median:.2f}, "
                f"worst {values[-1]:.2f}")

    def r(a, b):
        return a / b if a is not None and b else None

    sizes = {p["name"]: r(p["m"]["compact_size"], (smallest_peer(p) or (None, None))[1]) for p in pairs}
    pe = [sizes[p["name"]] for p in pairs if p.get("pe", "-") not in ("-", "")]
    m = [p["m"] for p in pairs]
    out = ["Goals kept (ratios as in the tables above):", "",
           line("size, compact / smallest peer", list(sizes.values()), 0.95),
           line("size on the pairs of Windows executables, compact / smallest peer", pe, 0.9,
                "each at most 0.9, median at most 0.6"),
           line("build time / zstd -3 --long=31 --patch-from",
                [r(x["compact_build"][0], x["zstd3_build"][0]) for x in m if not x["zstd3_build"][2]], 2),
           line("build peak resident memory, GiB", [x["compact_build"][1] / 1048576 for x in m], 1),
           line("apply time / classic apply", [r(x["compact_apply_flushed"][0], (x.get("classic_apply_flushed") or [None])[0]) for x in m], 1.2),
           line("apply time without flushes / zstd -d", [r(x["compact_apply_unflushed"][0], (x.get("zstd_d") or [None])[0]) for x in m], 1),
           line("installer under Wine / its classic run", [r((x.get("compact_wine") or [None])[0], (x.get("classic_wine") or [None])[0]) for x in m], 1.5)]
    return "\n".join(out)


def report(pairs, a):
    out = []
    w = out.append
    failed = [p for p in pairs if p.get("failed")]
    pairs = [p for p in pairs if not p.get("failed")]
    w("\nSizes (bytes; peers file by file over the files that differ; compact / smallest peer that "
      "handled every file):\n")
    w("| pair | files changed | changed MB | compact | classic | " + " | ".join(SHOWN[t] for t in PEERS) +
      " | compact / smallest peer |")
    w("|---" * (6 + len(PEERS)) + "|")
    notes = []
    for p in pairs:
        m = p["m"]
        cells = []
        best = None
        for t in PEERS:
            size, _, _, skipped = total(p["peers"][t])
            if skipped:
                cells.append("n/a")
                notes.append(f"{p['name']}, {SHOWN[t]}: " + "; ".join(f"{f} {why}" for f, why in skipped[:3]))
            else:
                cells.append(str(size))
                if best is None or size < best[1]:
                    best = (t, size)
        changed_mb = sum(os.path.getsize(os.path.join(p["new"], f)) for f in p["changed"]) / 1e6
        cl = str(m["classic_size"]) if m.get("classic_build") else "n/a"
        verdict = f"**{m['compact_size'] / best[1]:.2f}** ({SHOWN[best[0]]})" if best else "n/a"
        w(f"| {p['name']} | {len(p['changed'])} | {changed_mb:.1f} | {m['compact_size']} | {cl} | " + " | ".join(cells) +
          f" | {verdict} |")
    for n in notes:
        w(f"- {n}")
    w("\nSpeed and memory (build: at most 2 x zstd -3 and 1 GiB; apply: at most 1.2 x classic and 1 x zstd -d; "
      "installer under Wine: at most 1.5 x its classic run):\n")
    w("| pair | build s | zstd -3 s | build / zstd -3 | build peak MiB (rss / anon) | apply s | classic apply s | "
      "apply / classic | apply no-flush s | classic no-flush s | no-flush / classic | zstd -d s | no-flush / zstd -d | "
      "apply peak MiB (rss / anon) | installer s | classic installer s | installer / classic | installer peak MiB |")
    w("|---" * 18 + "|")
    for p in pairs:
        m = p["m"]
        b, z = m["compact_build"], m["zstd3_build"]
        af, au = m["compact_apply_flushed"], m["compact_apply_unflushed"]
        cf = m.get("classic_apply_flushed")
        cu = m.get("classic_apply_unflushed")
        zd = m.get("zstd_d")
        wi, cw = m.get("compact_wine"), m.get("classic_wine")
        sec = lambda t: seconds(t[0]) if t else "n/a"
        # A reference that skipped a file (zstd past 2 GiB) is no reference for the whole build.
        row = [p["name"], sec(b), seconds(z[0]) + (" (part)" if z[2] else ""), ratio(b[0], None if z[2] else z[0]),
               f"{mib(b[1])} / {mib(b[2])}", sec(af), sec(cf), ratio(af[0], cf[0] if cf else None),
               sec(au), sec(cu), ratio(au[0], cu[0] if cu else None), sec(zd), ratio(au[0], zd[0] if zd else None),
               f"{mib(af[1])} / {mib(af[2])}",
               sec(wi) if wi else "-", sec(cw) if cw else "-", ratio(wi[0], cw[0]) if wi and cw else "-",
               mib(wi[1]) if wi else "-"]
        w("| " + " | ".join(row) + " |")
    w("\n" + bounds(pairs))
    for p in failed:
        w(f"\n{p['name']}: not measured: {p['failed']}")
    if a.breakdown:
        for p in pairs:
            w(f"\n{p['name']}, file by file (bytes; compact: the entry's payload, its kind):\n")
            w("| file | old | new | compact | " + " | ".join(SHOWN[t] for t in PEERS) + " |")
            w("|---" * (4 + len(PEERS)) + "|")
            for f in p["changed"]:
                e = p["m"]["entries"].get(f)
                o = os.path.join(p["old"], f)
                cells = []
                for t in PEERS:
                    r = p["peers"][t][f]
                    cells.append("skipped" if "skipped" in r else str(r["size"]))
                comp = f"{e['payload']} ({e['kind']}{', in a group, decoded' if e.get('group') else ''})" if e else "?"
                w(f"| {f} | {os.path.getsize(o) if os.path.isfile(o) else '-'} | {os.path.getsize(os.path.join(p['new'], f))} | "
                  f"{comp} | " + " | ".join(cells) + " |")
    return "\n".join(out) + "\n"


def read_pairs(corpus):
    with open(os.path.join(corpus, "pairs.tsv")) as f:
        head = f.readline().rstrip("\n").split("\t")
        return [dict(zip(head, line.rstrip("\n").split("\t"))) for line in f if line.strip()]


def main():
    ap = argparse.ArgumentParser(description="orvpatch against the peers on the corpus of real releases")
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--orvpatch", required=True)
    ap.add_argument("--pairs", default="", help="comma-separated names (default: the group's)")
    ap.add_argument("--group", default="core", choices=["core", "large", "all"])
    ap.add_argument("--no-wine", dest="wine", action="store_false")
    ap.add_argument("--wine-min-mb", type=float, default=40, help="installer runs for pairs with at least this many changed MB")
    ap.add_argument("--wine-template", default="/tmp/wine-orv-corpus-template")
    ap.add_argument("--breakdown", action="store_true")
    ap.add_argument("--redo-peers", action="store_true")
    ap.add_argument("--peers-only", action="store_true", help="fill the peer cache, measure nothing else")
    ap.add_argument("--bsdiff-max-mib", type=int, default=128)
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--repeat", type=int, default=3, help="timed runs of each build and apply (the median counts)")
    ap.add_argument("--work", default="")
    ap.add_argument("--results", default="", help="also write the measurements as JSON here")
    a = ap.parse_args()
    a.bsdiff_max = a.bsdiff_max_mib << 20
    a.wine_min = int(a.wine_min_mb * 1e6)
    a.orvpatch = os.path.abspath(a.orvpatch)
    a.corpus = os.path.abspath(a.corpus)
    pairs = read_pairs(a.corpus)
    names = [n for n in a.pairs.split(",") if n]
    if names:
        known = {p["name"] for p in pairs}
        missing = [n for n in names if n not in known]
        if missing:
            raise SystemExit(f"not in pairs.tsv: {', '.join(missing)}")
        pairs = [p for p in pairs if p["name"] in names]
    else:
        pairs = [p for p in pairs if a.group == "all" or p["source"].endswith(":" + a.group)]
    temp = None
    if not a.work:
        temp = a.work = tempfile.mkdtemp(prefix="orv-corpus-run-")
    os.makedirs(a.work, exist_ok=True)
    runner = Runner(a)
    try:
        begun = time.monotonic()
        for p in pairs:
            p["changed"], p["removed"] = changes(p)
        runner.fill_peers(pairs)
        if a.peers_only:
            return
        for p in pairs:
            runner.log(f"{p['name']}: orvpatch and the timed references")
            try:
                runner.measure_pair(p)
            except RuntimeError as e:  # one pair's failure is reported; the others are measured
                p["failed"] = str(e)[:600]
                runner.log(f"{p['name']}: FAILED: {p['failed']}")
            shutil.rmtree(os.path.join(a.work, p["name"]), ignore_errors=True)
        text = report(pairs, a)
        print(text)
        print(f"{len(pairs)} pairs in {time.monotonic() - begun:.0f} s; orvpatch {a.orvpatch}")
        if a.results:
            with open(a.results, "w") as f:
                json.dump([{k: v for k, v in p.items() if k != "peers"} for p in pairs], f, indent=1, default=str)
        if any(p.get("failed") for p in pairs):
            sys.exit(1)
    finally:
        if temp:
            shutil.rmtree(temp, ignore_errors=True)


if __name__ == "__main__":
    main()
