#!/bin/bash
# Writes the front's configuration into <dir>: nginx.conf and, when missing, a local certificate
# authority and a server certificate signed by it (tls/ca.pem, tls/server-cert.pem, tls/server-key.pem;
# subjectAltName localhost, 127.0.0.1 and the bind address). Clients trust tls/ca.pem. A second run
# keeps the certificates.
#
#   front-setup.sh <dir> <port> <backend-port>
#
# Limits per client address (environment): MAFIA_FRONT_CONNECTIONS (open requests, default 256),
# MAFIA_FRONT_RATE (requests per second, default 50), MAFIA_FRONT_BURST (requests above the rate
# answered at once before refusals start, default 200). MAFIA_FRONT_BIND: listen address
# (default 127.0.0.1).
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 <dir> <port> <backend-port>" >&2
  exit 2
fi
dir=$(realpath -m "$1")
port=$2
backend=$3
bind=${MAFIA_FRONT_BIND:-127.0.0.1}
connections=${MAFIA_FRONT_CONNECTIONS:-256}
rate=${MAFIA_FRONT_RATE:-50}
burst=${MAFIA_FRONT_BURST:-200}
for n in "$port" "$backend" "$connections" "$rate" "$burst"; do
  case "$n" in '' | *[!0-9]*) echo "not a number: '$n'" >&2; exit 2 ;; esac
done
case "$bind" in '' | *[!0-9a-fA-F.:]*) echo "bad bind address: $bind" >&2; exit 2 ;; esac
here=$(dirname "$(realpath "$0")")

mkdir -p "$dir/tls" "$dir/temp"
chmod 700 "$dir/tls"
if [ ! -s "$dir/tls/server-cert.pem" ] || [ ! -s "$dir/tls/server-key.pem" ] || [ ! -s "$dir/tls/ca.pem" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (
    umask 077
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 825 -subj "/CN=mafia local CA" \
      -keyout "$work/ca-key.pem" -out "$work/ca.pem" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2> "$work/log"
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
      -keyout "$work/server-key.pem" -out "$work/server.csr" 2>> "$work/log"
    san="DNS:localhost,IP:127.0.0.1"
    [ "$bind" = 127.0.0.1 ] || [ "$bind" = 0.0.0.0 ] || san="$san,IP:$bind"
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" > "$work/ext"
    openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca-key.pem" -CAcreateserial \
      -days 825 -extfile "$work/ext" -out "$work/server-cert.pem" 2>> "$work/log"
  ) || { cat "$work/log" >&2; exit 1; }
  install -m 600 "$work/server-key.pem" "$dir/tls/server-key.pem"
  install -m 644 "$work/server-cert.pem" "$dir/tls/server-cert.pem"
  install -m 644 "$work/ca.pem" "$dir/tls/ca.pem"
fi

sed -e "s|@DIR@|$dir|g" -e "s|@PORT@|$port|g" -e "s|@BACKEND_PORT@|$backend|g" -e "s|@BIND@|$bind|g" \
  -e "s|@CONNECTIONS@|$connections|g" -e "s|@RATE@|$rate|g" -e "s|@BURST@|$burst|g" \
  "$here/nginx.conf.in" > "$dir/nginx.conf.new"
mv "$dir/nginx.conf.new" "$dir/nginx.conf"
: >> "$dir/error.log"
