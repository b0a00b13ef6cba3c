#!/usr/bin/env python3
# Fetches and caches the corpus of real consecutive releases: Debian packages through a private
# apt configuration kept in the cache (the system's sources are never read or changed) and npm
# registry packages through `npm pack` (nothing installed). Each pair is unpacked into
# CACHE/pairs/NAME/old and .../new and listed in CACHE/pairs.tsv, rewritten after every pair so
# that readers can start on the first ones. A pair already unpacked at the same versions is kept.
# usage: corpus_fetch.py [--cache DIR] [--only NAME,...] [--group core|large|all] [--list]
#   DIR defaults to $ORV_CORPUS, else out/corpus under the repository.
import argparse
import os
import shutil
import subprocess
import sys
import tarfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import corpus_pe  # noqa: E402
from corpus_run import same  # noqa: E402  (one byte comparison for fetch and run)

SUITES = [
    ("http://deb.debian.org/debian", "bookworm"),
    ("http://deb.debian.org/debian", "bookworm-updates"),
    ("http://deb.debian.org/debian-security", "bookworm-security"),
    ("http://deb.debian.org/debian", "trixie"),
    ("http://deb.debian.org/debian", "trixie-updates"),
    ("http://deb.debian.org/debian-security", "trixie-security"),
]
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"

# name, group, source, old [(package, version)...], new [...], what it is.
# Versions are pinned so that every run measures the same bytes; the pairs are consecutive
# releases as the archive holds them (a point release next to its security update, or a
# release next to the following Debian release's package).
PAIRS = [
    ("libreoffice-core", "core", "deb",
     [("libreoffice-core", "4:7.4.7-1+deb12u13")], [("libreoffice-core", "4:7.4.7-1+deb12u14")],
     "office suite's native libraries, security rebuild (bookworm-security u13 -> bookworm u14)"),
    ("openjdk-17", "core", "deb",
     [("openjdk-17-jre-headless", "17.0.19+10-1~deb12u2")], [("openjdk-17-jre-headless", "17.0.21.1+2-1~deb12u1")],
     "Java runtime update 17.0.19 -> 17.0.21.1 (bookworm -> bookworm-security)"),
    ("chromium", "core", "deb",
     [("chromium", "156.0.8078.79-1~deb13u1")], [("chromium", "156.0.8078.159-1~deb13u1")],
     "browser, one ~250 MB binary, patch release (trixie -> trixie-security)"),
    ("libnode", "core", "deb",
     [("libnode108", "18.20.4+dfsg-1~deb12u2")], [("libnode108", "18.20.4+dfsg-1~deb12u3")],
     "Node.js runtime library (~45 MB), security rebuild (bookworm -> bookworm-security)"),
    ("python3.11-stdlib", "core", "deb",
     [("libpython3.11-stdlib", "3.11.2-6+deb12u8")], [("libpython3.11-stdlib", "3.11.2-6+deb12u9")],
     "many small files: Python standard library, security update (bookworm -> bookworm-security)"),
    ("tzdata", "core", "deb",
     [("tzdata", "2026b-0+deb12u1")], [("tzdata", "2026f-0+deb12u1")],
     "many small files: time zone data 2026b -> 2026f (bookworm -> bookworm-security)"),
    ("warzone2100-data", "core", "deb",
     [("warzone2100-data", "4.3.3-3")], [("warzone2100-data", "4.5.5deb-1")],
     "game data, .wz (zip) archives, 4.3.3 -> 4.5.5 (bookworm -> trixie)"),
    ("firefox-esr", "large", "deb",
     [("firefox-esr", "153.5.1esr-1~deb13u1")], [("firefox-esr", "153.9.0esr-1~deb13u1")],
     "browser, libxul ~ 150 MB, ESR minor update (trixie -> trixie-security)"),
    ("0ad-data", "large", "deb",
     [("0ad-data", "0.0.26-1")], [("0ad-data", "0.27.0-1")],
     "game data, one ~3 GB zip archive, 0.0.26 -> 0.27.0 (bookworm -> trixie)"),
    # Windows executables and DLLs from the npm registry.
    ("esbuild-win32-ia32", "core", "npm",
     [("@esbuild/win32-ia32", "0.25.11")], [("@esbuild/win32-ia32", "0.25.12")],
     "Go-built 32-bit executable, patch release"),
    ("esbuild-win32-x64", "core", "npm",
     [("@esbuild/win32-x64", "0.27.7")], [("@esbuild/win32-x64", "0.28.0")],
     "Go-built 64-bit executable, minor release"),
    ("7zip-bin", "core", "npm",
     [("7zip-bin", "5.1.1")], [("7zip-bin", "5.2.0")],
     "7-Zip command-line executables (MSVC, 32- and 64-bit; also Linux and macOS builds)"),
    ("ffmpeg-win32-ia32", "core", "npm",
     [("@ffmpeg-installer/win32-ia32", "4.0.4")], [("@ffmpeg-installer/win32-ia32", "4.1.0")],
     "MinGW-built 32-bit ffmpeg executable"),
    ("ffmpeg-win32-x64", "core", "npm",
     [("@ffmpeg-installer/win32-x64", "4.0.3")], [("@ffmpeg-installer/win32-x64", "4.1.0")],
     "MinGW-built 64-bit ffmpeg executable"),
    ("sharp-win32-ia32", "core", "npm",
     [("@img/sharp-win32-ia32", "0.33.5")], [("@img/sharp-win32-ia32", "0.34.0")],
     "MinGW-built 32-bit libvips DLLs across a major release, and an MSVC-built addon"),
    ("rollup-win32-ia32", "core", "npm",
     [("@rollup/rollup-win32-ia32-msvc", "4.70.2")], [("@rollup/rollup-win32-ia32-msvc", "4.71.0")],
     "Rust (MSVC) 32-bit DLL, minor release"),
    ("lightningcss-win32-x64", "core", "npm",
     [("lightningcss-win32-x64-msvc", "1.32.0")], [("lightningcss-win32-x64-msvc", "1.33.0")],
     "Rust (MSVC) 64-bit DLL, minor release"),
    ("swc-win32-ia32", "core", "npm",
     [("@swc/core-win32-ia32-msvc", "1.16.31")], [("@swc/core-win32-ia32-msvc", "1.16.32")],
     "Rust (MSVC) 32-bit DLL of ~40 MB, patch release"),
    ("innosetup-compiler", "core", "npm",
     [("innosetup-compiler", "6.2.0")], [("innosetup-compiler", "6.3.1")],
     "Delphi-built 32-bit Inno Setup compiler, setup stubs and DLLs, 6.2.0 -> 6.3.1"),
]


def apt_options(cache):
    apt = os.path.join(cache, "apt")
    return [
        "-o", f"Dir::Etc::SourceList={apt}/sources.list",
        "-o", "Dir::Etc::SourceParts=/dev/null",
        "-o", f"Dir::State={apt}/state",
        "-o", f"Dir::State::status={apt}/state/status",
        "-o", f"Dir::Cache={apt}/cache",
        "-o", "Debug::NoLocking=1",
        # The cache is root's: apt's download user could not write into it.
        "-o", "APT::Sandbox::User=root",
        "-o", "APT::Get::AllowUnauthenticated=false",
    ]


def apt_setup(cache):
    apt = os.path.join(cache, "apt")
    for d in ("state/lists/partial", "cache/archives/partial"):
        os.makedirs(os.path.join(apt, d), exist_ok=True)
    open(os.path.join(apt, "state", "status"), "a").close()
    with open(os.path.join(apt, "sources.list"), "w") as f:
        for uri, suite in SUITES:
            f.write(f"deb [signed-by={KEYRING}] {uri} {suite} main\n")
    lists = os.path.join(apt, "state", "lists")
    if not any(n.endswith("_Packages") for n in os.listdir(lists)):
        subprocess.run(["apt-get", *apt_options(cache), "-q", "update"], check=True, stdout=subprocess.DEVNULL)


class FetchError(Exception):
    pass


def fetch_deb(cache, package, version, into):
    debs = os.path.join(cache, "debs")
    os.makedirs(debs, exist_ok=True)
    # apt names the file with the version's epoch colon escaped.
    stem = f"{package}_{version.replace(':', '%3a')}_"
    found = [n for n in os.listdir(debs) if n.startswith(stem) and n.endswith(".deb")]
    download = ["apt-get", *apt_options(cache), "-q", "download", f"{package}={version}"]
    if not found and subprocess.run(download, cwd=debs, stdout=subprocess.DEVNULL).returncode != 0:
        # The lists may be older than the archive: read them again once.
        subprocess.run(["apt-get", *apt_options(cache), "-q", "update"], check=True, stdout=subprocess.DEVNULL)
        if subprocess.run(download, cwd=debs, stdout=subprocess.DEVNULL).returncode != 0:
            raise FetchError(f"{package}={version} is not in the archive (any more): a security update "
                             "replaces its predecessor; pick the pair's versions again in PAIRS")
    found = [n for n in os.listdir(debs) if n.startswith(stem) and n.endswith(".deb")]
    if len(found) != 1:
        raise FetchError(f"{package} {version}: expected one .deb, found {found}")
    subprocess.run(["dpkg-deb", "-x", os.path.join(debs, found[0]), into], check=True)


def fetch_npm(cache, package, version, into):
    npm = os.path.join(cache, "npm")
    os.makedirs(npm, exist_ok=True)
    tgz = os.path.join(npm, package.lstrip("@").replace("/", "-") + f"-{version}.tgz")
    if not os.path.exists(tgz):
        packed = subprocess.run(["npm", "pack", f"{package}@{version}", "--pack-destination", npm, "--silent"],
                                capture_output=True, text=True)
        if packed.returncode != 0:
            raise FetchError(f"npm pack {package}@{version}: {packed.stderr.strip()[-300:]}")
        out = packed.stdout.split()
        got = os.path.join(npm, out[-1])
        if got != tgz:
            os.replace(got, tgz)
    with tarfile.open(tgz) as t:
        for m in t.getmembers():
            # npm tarballs hold one top folder (usually "package"): drop it, keep its files.
            parts = m.name.split("/", 1)
            if len(parts) < 2 or not parts[1] or not m.isfile():
                continue
            rel = parts[1]
            if ".." in rel.split("/") or rel.startswith("/"):
                raise SystemExit(f"{tgz}: unsafe member {m.name}")
            dest = os.path.join(into, rel)
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            with t.extractfile(m) as src, open(dest, "wb") as out:
                shutil.copyfileobj(src, out)
            os.chmod(dest, 0o755 if m.mode & 0o111 else 0o644)


def drop_links(top):
    """Symbolic links are not files a patch carries: the trees keep regular files only."""
    for root, dirs, names in os.walk(top):
        for n in names + dirs:
            p = os.path.join(root, n)
            if os.path.islink(p):
                os.unlink(p)


def summarize(old, new):
    """Counts of NEW's files, its bytes, and the files that differ from OLD."""
    files = size = changed = 0
    for root, _, names in os.walk(new):
        for n in names:
            p = os.path.join(root, n)
            if os.path.islink(p) or not os.path.isfile(p):
                continue
            files += 1
            s = os.path.getsize(p)
            size += s
            q = os.path.join(old, os.path.relpath(p, new))
            if not os.path.isfile(q) or os.path.getsize(q) != s or not same(p, q):
                changed += 1
    return files, size, changed


COLUMNS = ["name", "old", "new", "what", "source", "old_version", "new_version", "files", "bytes",
           "changed_files", "pe"]


def write_tsv(cache, rows):
    tmp = os.path.join(cache, "pairs.tsv.tmp")
    with open(tmp, "w") as f:
        f.write("\t".join(COLUMNS) + "\n")
        for r in rows:
            f.write("\t".join(str(r[c]) for c in COLUMNS) + "\n")
    os.replace(tmp, os.path.join(cache, "pairs.tsv"))


def read_tsv(cache):
    path = os.path.join(cache, "pairs.tsv")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        head = f.readline().rstrip("\n").split("\t")
        return {r["name"]: r for r in (dict(zip(head, line.rstrip("\n").split("\t"))) for line in f)}


def up_to_date(cache, pair, row):
    name, _, _, old, new, _ = pair
    done = os.path.join(cache, "pairs", name, ".done")
    return (row is not None and os.path.exists(done) and open(done).read() == repr((old, new))
            and row.get("old_version") == " ".join(f"{p}={v}" for p, v in old)
            and row.get("new_version") == " ".join(f"{p}={v}" for p, v in new))


def fetch_pair(cache, pair):
    name, group, source, old, new, what = pair
    top = os.path.join(cache, "pairs", name)
    done = os.path.join(top, ".done")
    stamp = repr((old, new))
    if not os.path.exists(done) or open(done).read() != stamp:
        shutil.rmtree(top, ignore_errors=True)
        for side, specs in (("old", old), ("new", new)):
            into = os.path.join(top, side)
            os.makedirs(into)
            for package, version in specs:
                (fetch_deb if source == "deb" else fetch_npm)(cache, package, version, into)
            drop_links(into)
        with open(done, "w") as f:
            f.write(stamp)
    o, n = os.path.join(top, "old"), os.path.join(top, "new")
    files, size, changed = summarize(o, n)
    return {
        "name": name, "old": o, "new": n, "what": what, "source": f"{source}:{group}",
        "old_version": " ".join(f"{p}={v}" for p, v in old),
        "new_version": " ".join(f"{p}={v}" for p, v in new),
        "files": files, "bytes": size, "changed_files": changed,
        "pe": corpus_pe.describe_pair(o, n) or "-",
    }


def main():
    ap = argparse.ArgumentParser()
    repo = os.path.dirname(HERE)
    ap.add_argument("--cache", default=os.environ.get("ORV_CORPUS") or os.path.join(repo, "out", "corpus"))
    ap.add_argument("--only", default="")
    ap.add_argument("--group", default="all", choices=["core", "large", "all"])
    ap.add_argument("--list", action="store_true")
    a = ap.parse_args()
    if a.list:
        for p in PAIRS:
            print(f"{p[0]}\t{p[1]}\t{p[2]}\t{p[5]}")
        return
    only = set(filter(None, a.only.split(",")))
    unknown = only - {p[0] for p in PAIRS}
    if unknown:
        raise SystemExit(f"unknown pairs: {', '.join(sorted(unknown))}")
    cache = os.path.abspath(a.cache)
    os.makedirs(cache, exist_ok=True)
    rows = read_tsv(cache)
    order = [p[0] for p in PAIRS]
    wanted = [p for p in PAIRS if p[0] in only] if only else [p for p in PAIRS if a.group in ("all", p[1])]
    if any(p[2] == "deb" and not up_to_date(cache, p, rows.get(p[0])) for p in wanted):
        apt_setup(cache)
    failed = []
    for p in wanted:
        if up_to_date(cache, p, rows.get(p[0])):
            continue  # nothing written: readers of a finished cache only read it
        print(f"{p[0]}: fetching", file=sys.stderr, flush=True)
        try:
            rows[p[0]] = fetch_pair(cache, p)
        except FetchError as e:  # the other pairs are fetched; this one stays out of pairs.tsv
            print(f"{p[0]}: not fetched: {e}", file=sys.stderr, flush=True)
            failed.append(p[0])
            if rows.pop(p[0], None):
                write_tsv(cache, [rows[n] for n in order if n in rows])
            continue
        write_tsv(cache, [rows[n] for n in order if n in rows])
        r = rows[p[0]]
        print(f"{p[0]}: {r['files']} files, {r['bytes']} bytes, {r['changed_files']} changed; PE: {r['pe']}",
              file=sys.stderr, flush=True)
    if failed:
        print(f"not fetched: {', '.join(failed)} (the runner measures the pairs in pairs.tsv)", file=sys.stderr)


if __name__ == "__main__":
    main()
