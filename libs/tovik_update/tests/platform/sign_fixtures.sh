#!/usr/bin/env bash
# Signed copies of a program for the signature suite: a test CA, a code-signing leaf it issued, the
# program signed with it, and a copy changed after signing. Usage: sign_fixtures.sh PROGRAM OUT_DIR
set -euo pipefail
program=$1 out=$2
mkdir -p "$out"
cd "$out"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 \
  -subj "/CN=Zelvanor Win64 Test CA" -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n' > leaf.ext
openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr \
  -subj "/C=US/O=Dovrane LLC/OU=Release/CN=Dovrane LLC" 2>/dev/null
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out leaf.pem -days 3650 \
  -extfile leaf.ext 2>/dev/null
rm -f signed.exe
osslsigncode sign -certs leaf.pem -key leaf.key -in "$program" -out signed.exe >/dev/null
openssl x509 -in ca.pem -outform DER -out ca.der
# One byte of the code changed after signing (the PE header's first bytes are left alone).
cp signed.exe tampered.exe
printf 'X' | dd of=tampered.exe bs=1 seek=1100 conv=notrunc status=none
