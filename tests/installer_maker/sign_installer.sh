#!/usr/bin/env bash
# Signs an installer with osslsigncode using a throw-away certificate authority and code
# signing certificate made in FOLDER, as a publisher signs with their own certificate.
# usage: sign_installer.sh IN.exe OUT.exe FOLDER   (FOLDER/ca.pem is the authority to trust)
set -euo pipefail
in=$1 out=$2 dir=$3
mkdir -p "$dir"
if [ ! -f "$dir/signer.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quorvel Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=Quorvel Test Publisher" \
    -keyout "$dir/signer.key" -out "$dir/signer.csr" 2>/dev/null
  printf 'extendedKeyUsage=codeSigning\nkeyUsage=critical,digitalSignature\n' >"$dir/signer.ext"
  openssl x509 -req -in "$dir/signer.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
    -extfile "$dir/signer.ext" -out "$dir/signer.pem" 2>/dev/null
fi
osslsigncode sign -certs "$dir/signer.pem" -key "$dir/signer.key" -h sha256 -n "Quorvel test patch" \
  -in "$in" -out "$out" >/dev/null
