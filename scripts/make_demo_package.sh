#!/usr/bin/env bash
# Rebuilds resources/demo.pkg, the package the installer carries by default, from the demo
# game's folders: make_demo_package.sh [ORVPATCH] (default: build/tools/orvpatch/orvpatch).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
orvpatch="${1:-$root/build/tools/orvpatch/orvpatch}"
[ -x "$orvpatch" ] || { echo "make_demo_package.sh: no orvpatch at $orvpatch; build first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$root/scripts/make_demo_folders.py" "$work"
"$orvpatch" build "$work/old" "$work/new" -o "$root/resources/demo.pkg" \
    --title "Демо-патч Quorvel 1.1" --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath
