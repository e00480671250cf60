#!/bin/sh
# Creates the local development CA and the dev backend's server certificate
# once, and puts the CA into the system trust store so that libcurl and
# WebKitGTK trust https://localhost without any option of the program's.
# Safe to run again: it only regenerates what is missing, expiring or no
# longer matching, and refreshes the trust store only when the CA changed.
set -eu

DIR=${BRIVEL_DEV_CA_DIR:-/var/lib/brivel-dev-ca}
TRUST=${BRIVEL_DEV_CA_TRUST:-/usr/local/share/ca-certificates/brivel-dev-ca.crt}
# Renew the server certificate when it has less than this left (seconds).
RENEW_MARGIN=2592000

mkdir -p "$DIR"
chmod 755 "$DIR"

# Several setups may run at once on a shared machine.
exec 9>"$DIR/.lock"
flock 9

cd "$DIR"
umask 077

ca_ok() {
    [ -s ca.key ] && [ -s ca.crt ] &&
        openssl x509 -in ca.crt -noout -checkend "$RENEW_MARGIN" >/dev/null 2>&1 &&
        [ "$(openssl x509 -in ca.crt -noout -pubkey 2>/dev/null)" = "$(openssl pkey -in ca.key -pubout 2>/dev/null)" ]
}

server_ok() {
    [ -s server.key ] && [ -s server.crt ] || return 1
    openssl verify -CAfile ca.crt server.crt >/dev/null 2>&1 || return 1
    openssl x509 -in server.crt -noout -checkend "$RENEW_MARGIN" >/dev/null 2>&1 || return 1
    [ "$(openssl x509 -in server.crt -noout -pubkey 2>/dev/null)" = "$(openssl pkey -in server.key -pubout 2>/dev/null)" ] || return 1
    san=$(openssl x509 -in server.crt -noout -ext subjectAltName 2>/dev/null) || return 1
    case $san in *DNS:localhost*) ;; *) return 1 ;; esac
    case $san in *"IP Address:127.0.0.1"*) ;; *) return 1 ;; esac
}

if ! ca_ok; then
    rm -f ca.key ca.crt server.key server.crt
    openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
        -keyout ca.key -out ca.crt -days 3650 -sha256 \
        -subj "/O=Brivel development/CN=Brivel Dev CA" \
        -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" \
        -addext "subjectKeyIdentifier=hash" >/dev/null 2>&1
fi

if ! server_ok; then
    rm -f server.key server.crt server.csr
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
        -keyout server.key -out server.csr \
        -subj "/O=Brivel development/CN=localhost" >/dev/null 2>&1
    ext=$(mktemp)
    cat >"$ext" <<'EOF'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
EOF
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial \
        -out server.crt -days 825 -sha256 -extfile "$ext" >/dev/null 2>&1
    rm -f "$ext" server.csr
fi

chmod 600 ca.key server.key
chmod 644 ca.crt server.crt

# Chromium keeps its own trust store: tests pass this hash to
# --ignore-certificate-errors-spki-list instead of trusting the CA.
spki=$(openssl pkey -in server.key -pubout -outform DER 2>/dev/null | openssl dgst -sha256 -binary | openssl base64 -A)
if [ "$(cat server.spki.sha256 2>/dev/null || true)" != "$spki" ]; then
    printf '%s\n' "$spki" >server.spki.sha256
    chmod 644 server.spki.sha256
fi

if ! cmp -s ca.crt "$TRUST"; then
    mkdir -p "$(dirname "$TRUST")"
    cp ca.crt "$TRUST"
    chmod 644 "$TRUST"
    update-ca-certificates >/dev/null
fi
