#!/bin/sh
# make_test_installers.sh MAKE_PE OUTDIR: a test CA and a code-signing certificate it
# issues, a second unrelated signer, and the installers signed, unsigned, tampered and
# signed by the unrelated signer. Everything stays in OUTDIR (the build tree).
set -eu
make_pe=$1
out=$2
: "${OPENSSL:=openssl}" "${OSSLSIGNCODE:=osslsigncode}"
mkdir -p "$out"
tmp=$(mktemp -d "$out/work.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/ext.cnf" <<CNF
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF

# name: a CA, and a signer that it issues.
make_signer() {
  "$OPENSSL" req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=ZOLVA $1 test CA" \
    -keyout "$tmp/$1-ca.key" -out "$tmp/$1-ca.pem" -extensions ca -config "$tmp/ext.cnf" 2>/dev/null
  "$OPENSSL" req -newkey rsa:2048 -nodes -subj "/CN=ZOLVA $1 test signer" \
    -keyout "$tmp/$1.key" -out "$tmp/$1.csr" 2>/dev/null
  "$OPENSSL" x509 -req -in "$tmp/$1.csr" -CA "$tmp/$1-ca.pem" -CAkey "$tmp/$1-ca.key" -CAcreateserial \
    -days 3650 -extfile "$tmp/ext.cnf" -extensions signer -out "$tmp/$1.pem" 2>/dev/null
}
make_signer trusted
make_signer foreign

"$make_pe" "$tmp/plain.exe"
sign() {
  "$OSSLSIGNCODE" sign -certs "$tmp/$1.pem" -key "$tmp/$1.key" -n "ZOLVA test installer" \
    -in "$tmp/plain.exe" -out "$2" >/dev/null
}
sign trusted "$tmp/signed.exe"
sign foreign "$tmp/foreign.exe"
# One byte of the code section changed after signing.
cp "$tmp/signed.exe" "$tmp/tampered.exe"
printf '\220' | dd of="$tmp/tampered.exe" bs=1 seek=512 conv=notrunc 2>/dev/null

cp "$tmp/trusted-ca.pem" "$out/trusted-ca.pem"
cp "$tmp/plain.exe" "$out/unsigned.exe"
cp "$tmp/signed.exe" "$tmp/foreign.exe" "$tmp/tampered.exe" "$out/"
