#!/bin/bash
# Writes a voice server configuration into <dir>: mumble-server.ini, a self-signed certificate, an
# empty database with the SuperUser password set, and voice-credentials (owner-only).
#
#   mumble-setup.sh <dir> <port> [<ice-port>]
#
# With <ice-port> the server opens its Ice interface on 127.0.0.1:<ice-port> for the game server's
# voice gate; its random secret goes to <dir>/ice-secret (mode 600), the file the game server's
# --voice-ice-secret-file names, and the ini is made private.
# The SuperUser password comes from MAFIA_MUMBLE_SUPERUSER_PASSWORD when set, else it is random.
set -euo pipefail

if [ $# -ne 2 ] && [ $# -ne 3 ]; then
  echo "usage: $0 <dir> <port> [<ice-port>]" >&2
  exit 2
fi
dir=$(realpath -m "$1")
port=$2
ice_port=${3:-}
case "$port" in '' | *[!0-9]*) echo "bad port: $port" >&2; exit 2 ;; esac
case "$ice_port" in *[!0-9]*) echo "bad Ice port: $ice_port" >&2; exit 2 ;; esac
here=$(dirname "$(realpath "$0")")
murmurd=/usr/sbin/murmurd
[ -x "$murmurd" ] || murmurd=murmurd
superuser_password=${MAFIA_MUMBLE_SUPERUSER_PASSWORD:-$(openssl rand -hex 24)}

mkdir -p "$dir"
umask 077

uname_line=""
owner=""
if [ "$(id -u)" -eq 0 ]; then
  # As root the server switches to this user; its folder and files must be its own.
  uname_line="uname=mumble-server"
  owner=mumble-server
fi
ice_lines="ice="
if [ -n "$ice_port" ]; then
  ice_secret=$(openssl rand -hex 24)
  ice_lines="ice=\"tcp -h 127.0.0.1 -p $ice_port\"\\nicesecretread=$ice_secret\\nicesecretwrite=$ice_secret"
  (umask 077 && printf '%s\n' "$ice_secret" > "$dir/ice-secret")
fi
server_password=""
# With the gate, nobody knows the server password: while the game server's sign-in is away, everybody
# is refused instead of let in unchecked.
if [ -n "$ice_port" ]; then server_password=$(openssl rand -hex 24); fi
sed -e "s|@PORT@|$port|g" -e "s|@DATA_DIR@|$dir|g" -e "s|@UNAME_LINE@|$uname_line|" \
  -e "s|@ICE_LINES@|$ice_lines|" -e "s|@SERVER_PASSWORD@|$server_password|" \
  "$here/mumble-server.ini.in" > "$dir/mumble-server.ini"
# It holds the Ice secret and the server password.
chmod 600 "$dir/mumble-server.ini"

# The client checks the certificate against the voice domain setting (mafia.local) or the host.
voice_domain=${MAFIA_VOICE_DOMAIN:-mafia.local}
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -subj "/CN=$voice_domain" \
  -addext "subjectAltName=DNS:$voice_domain,IP:127.0.0.1" \
  -keyout "$dir/key.pem" -out "$dir/cert.pem" > /dev/null 2>&1
chmod 600 "$dir/key.pem"
chmod 644 "$dir/cert.pem"
if [ -n "$owner" ]; then
  chown -R "$owner" "$dir"
  chmod 700 "$dir"
fi

# Creates the database and sets the password, read from stdin (never on a command line); exits.
printf '%s\n' "$superuser_password" | "$murmurd" -ini "$dir/mumble-server.ini" -readsupw > "$dir/setup.log" 2>&1

cat > "$dir/voice-credentials" <<CRED
MUMBLE_HOST=127.0.0.1
MUMBLE_PORT=$port
MUMBLE_SUPERUSER_PASSWORD=$superuser_password
CRED
chmod 600 "$dir/voice-credentials"
if [ -n "$owner" ]; then chown root "$dir/voice-credentials"; fi
if [ -n "$ice_port" ]; then
  printf 'MUMBLE_ICE_PORT=%s\nMUMBLE_ICE_SECRET_FILE=%s\n' "$ice_port" "$dir/ice-secret" >> "$dir/voice-credentials"
  chmod 600 "$dir/ice-secret"
  if [ -n "$owner" ]; then chown root "$dir/ice-secret"; fi
fi
