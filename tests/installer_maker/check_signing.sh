#!/usr/bin/env bash
# An installer made by `orvpatch installer` is signed with osslsigncode and verifies against
# the signing authority; the signature covers the package (a changed byte fails).
# usage: check_signing.sh ORVPATCH
set -euo pipefail
orvpatch=$1
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/old" "$work/new"
head -c 300000 /dev/urandom >"$work/old/game.dat"
{ head -c 200000 "$work/old/game.dat"; head -c 150000 /dev/urandom; } >"$work/new/game.dat"
"$orvpatch" build "$work/old" "$work/new" -o "$work/patch.pkg" --title "Подписанный патч" \
  --reg-key 'SOFTWARE\Quorvel' --reg-value Path --quiet
"$orvpatch" installer "$work/patch.pkg" -o "$work/setup.exe" --company-name "Quorvel" >/dev/null
bash "$here/sign_installer.sh" "$work/setup.exe" "$work/signed.exe" "$work/certs"
if ! osslsigncode verify -CAfile "$work/certs/ca.pem" -in "$work/signed.exe" >"$work/verify.log" 2>&1; then
  echo "FAIL: the signed installer does not verify:"; cat "$work/verify.log"; exit 1
fi
grep -q 'Signature verification: ok' "$work/verify.log" || { echo "FAIL: no verified signature:"; cat "$work/verify.log"; exit 1; }
# One byte of the package changed: the digest no longer matches.
cp "$work/signed.exe" "$work/tampered.exe"
title=$(printf 'Подписанный патч' | iconv -f UTF-8 -t CP1251)
offset=$(LC_ALL=C grep -abo "$title" "$work/tampered.exe" | head -1 | cut -d: -f1)
[ -n "$offset" ] || { echo "FAIL: the package's title is not in the installer"; exit 1; }
printf 'X' | dd of="$work/tampered.exe" bs=1 seek="$offset" conv=notrunc status=none
if osslsigncode verify -CAfile "$work/certs/ca.pem" -in "$work/tampered.exe" >"$work/tampered.log" 2>&1; then
  echo "FAIL: a changed package still verifies"; exit 1
fi
echo "ok: signed with osslsigncode, verified; a changed package byte fails verification"
