#!/usr/bin/env bash
# orvpatch against the general delta tools on real consecutive releases nobody here made:
# fetches and caches the corpus (bench/corpus_fetch.py: Debian packages through a private apt
# configuration, npm packages carrying Windows executables and DLLs), then measures every pair
# (bench/corpus_run.py): compact and classic package sizes against bsdiff, xdelta3 -9 and
# zstd --patch-from --long=31 at -3, -19 and --ultra -22, file by file over the files that
# differ; build time and peak memory against zstd -3; apply time and memory against the
# classic apply and zstd -d, with and without flushes (eatmydata); and, for pairs with at least
# 40 MB of changed files, the installer under Wine against its classic run. Prints ratios.
# Peer sizes are cached in CORPUS/peers after the first run (most of the first run's time).
# usage: bench/real_corpus.sh [options] [ORVPATCH_BINARY]
#   --pairs a,b,...   only these pairs (names as in CORPUS/pairs.tsv; --list shows them)
#   --group G         core (default: the pairs a full run measures), large (a 300 MB browser
#                     and a 3.3 GB game archive) or all
#   --no-wine         skip the installer runs      --breakdown   per-file sizes too
#   --fetch-only      fetch and list, measure nothing   --list   the pairs, nothing fetched
#   --redo-peers      measure the peers again      --jobs N      peer runs at once (6)
#   --peers-only      fill the peer cache only
#   --results FILE    the measurements as JSON     --bsdiff-max-mib N   (128: bsdiff skips larger files)
#   --repeat N        timed runs of each build and apply, the median counts (3; Wine runs once)
# CORPUS is $ORV_CORPUS, else out/corpus in the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
corpus=${ORV_CORPUS:-$here/../out/corpus}
fetch=() run=() only="" group=core fetch_only=0 orvpatch=""
while [ $# -gt 0 ]; do
  case $1 in
    --pairs) only=$2; fetch+=(--only "$2"); run+=(--pairs "$2"); shift 2 ;;
    --group) group=$2; shift 2 ;;
    --no-wine | --breakdown | --redo-peers | --peers-only) run+=("$1"); shift ;;
    --jobs | --results | --bsdiff-max-mib | --wine-min-mb | --repeat) run+=("$1" "$2"); shift 2 ;;
    --fetch-only) fetch_only=1; shift ;;
    --list) exec /usr/bin/python3 "$here/corpus_fetch.py" --list ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
    *) orvpatch=$1; shift ;;
  esac
done
[ -n "$only" ] || fetch+=(--group "$group")
run+=(--group "$group")
for tool in xdelta3 bsdiff bspatch zstd eatmydata npm apt-get dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "$tool missing: run scripts/setup.sh" >&2; exit 2; }
done
# The system's python3 has python3-pefile (scripts/setup.sh), which names the PE files.
/usr/bin/python3 "$here/corpus_fetch.py" --cache "$corpus" "${fetch[@]}"
[ "$fetch_only" = 0 ] || exit 0
orvpatch=$(realpath "${orvpatch:-$here/../build/tools/orvpatch/orvpatch}")
[ -x "$orvpatch" ] || { echo "orvpatch binary not found at $orvpatch (build it, or pass its path)" >&2; exit 2; }
exec /usr/bin/python3 "$here/corpus_run.py" --corpus "$corpus" --orvpatch "$orvpatch" "${run[@]}"
