#!/usr/bin/env bash
# Makes a throw-away test root and a loopback server certificate signed by it, plus a second
# root that signed nothing (for the untrusted-certificate case).
# Usage: https_backend_certs.sh <dir>
# Writes ca.pem, server.pem, server.key, other_ca.pem into <dir>.
set -euo pipefail
dir=$1
cd "$dir"
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
root_ext=(-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign)

openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Velkin Test Root" "${root_ext[@]}" 2>/dev/null
openssl req -x509 "${ec[@]}" -keyout other_ca.key -out other_ca.pem -days 2 \
  -subj "/CN=Velkin Other Root" "${root_ext[@]}" 2>/dev/null
openssl req "${ec[@]}" -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
cat > server.ext <<'EXT'
subjectAltName=IP:127.0.0.1,IP:127.0.0.2,DNS:localhost
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.pem 2>/dev/null
