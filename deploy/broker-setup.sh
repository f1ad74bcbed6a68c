#!/bin/bash
# Writes a broker configuration into <dir>: mosquitto.conf, dynamic-security.json (admin user,
# game-server user, shared account role), the auth plugin with its token key, and
# broker-credentials (owner-only) with what the game server needs.
#
#   broker-setup.sh <dir> <port>
#
# MAFIA_BROKER_AUTH_PLUGIN names the built auth plugin (<build>/deploy/mafia_broker_auth.so); it is
# copied into <dir>. The token key comes from MAFIA_MQTT_TOKEN_KEY (64+ hex digits) or is random.
#
# Passwords come from MAFIA_MQTT_ADMIN_PASSWORD / MAFIA_MQTT_SERVER_PASSWORD when set, otherwise
# they are random per run. User names: MAFIA_MQTT_ADMIN_USER (default "mafia-admin"),
# MAFIA_MQTT_SERVER_USER (default "mafia-server"). Account user names are decimal ids, so these
# never collide with an account.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <dir> <port>" >&2
  exit 2
fi
dir=$(realpath -m "$1")
port=$2
case "$port" in '' | *[!0-9]*) echo "bad port: $port" >&2; exit 2 ;; esac
here=$(dirname "$(realpath "$0")")

admin_user=${MAFIA_MQTT_ADMIN_USER:-mafia-admin}
server_user=${MAFIA_MQTT_SERVER_USER:-mafia-server}
admin_password=${MAFIA_MQTT_ADMIN_PASSWORD:-$(openssl rand -hex 24)}
server_password=${MAFIA_MQTT_SERVER_PASSWORD:-$(openssl rand -hex 24)}
token_key=${MAFIA_MQTT_TOKEN_KEY:-$(openssl rand -hex 32)}
case "$token_key" in *[!0-9a-fA-F]*) echo "MAFIA_MQTT_TOKEN_KEY must be hex" >&2; exit 2 ;; esac
[ ${#token_key} -ge 64 ] || { echo "MAFIA_MQTT_TOKEN_KEY must have at least 64 hex digits" >&2; exit 2; }
plugin=${MAFIA_BROKER_AUTH_PLUGIN:-}
if [ -z "$plugin" ] || [ ! -r "$plugin" ]; then
  echo "set MAFIA_BROKER_AUTH_PLUGIN to the built mafia_broker_auth.so (got '${plugin}')" >&2
  exit 2
fi
for name in "$admin_user" "$server_user"; do
  case "$name" in '' | *[!A-Za-z0-9_.-]*) echo "bad user name: $name" >&2; exit 2 ;; esac
  case "$name" in *[!0-9]*) ;; *) echo "user name must not be a decimal id: $name" >&2; exit 2 ;; esac
done

mkdir -p "$dir"
umask 077
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# PBKDF2-SHA512 entry as the dynamic security plugin stores it. mosquitto_passwd reads the password
# from stdin, so it never shows on a command line; its "$7$iterations$salt$hash" line carries the
# same three values the plugin's JSON holds.
hash_entry() {  # user password -> JSON fields
  local user=$1 password=$2 line rest iterations salt hash
  : > "$work/pw"
  printf '%s\n%s\n' "$password" "$password" | mosquitto_passwd "$work/pw" "$user" > /dev/null 2>&1
  line=$(cat "$work/pw")
  rest=${line#*:\$7\$}
  iterations=${rest%%\$*}
  rest=${rest#*\$}
  salt=${rest%%\$*}
  hash=${rest#*\$}
  printf '"password": "%s", "salt": "%s", "iterations": %s' "$hash" "$salt" "$iterations"
}

admin_hash=$(hash_entry "$admin_user" "$admin_password")
server_hash=$(hash_entry "$server_user" "$server_password")

acl() {  # type topic
  printf '{"acltype": "%s", "topic": "%s", "allow": true}' "$1" "$2"
}
read_acls() {  # topic... : subscribe to it and receive what it carries
  local sep="" t
  for t in "$@"; do
    printf '%s%s, %s' "$sep" "$(acl subscribePattern "$t")" "$(acl publishClientReceive "$t")"
    sep=", "
  done
}

# Every account also gets a role of its own ("account-<id>") with its id written into the topics:
# this plugin version substitutes no %u in role ACLs. BrokerAdmin creates that role with the client.
cat > "$work/dynsec.json" <<JSON
{
  "defaultACLAccess": {
    "publishClientSend": false,
    "publishClientReceive": false,
    "subscribe": false,
    "unsubscribe": true
  },
  "clients": [
    {"username": "$admin_user", "textname": "broker administration", $admin_hash,
     "roles": [{"rolename": "admin"}]},
    {"username": "$server_user", "textname": "game server", $server_hash,
     "roles": [{"rolename": "server"}]}
  ],
  "groups": [],
  "roles": [
    {"rolename": "admin", "acls": [
      $(acl publishClientSend '$CONTROL/dynamic-security/#'),
      $(read_acls '$CONTROL/dynamic-security/#')
    ]},
    {"rolename": "server", "acls": [
      $(acl publishClientSend 'rooms/+/to/#'),
      $(acl publishClientSend 'push/#'),
      $(read_acls 'rooms/#' 'push/#')
    ]},
    {"rolename": "account", "acls": [
      $(read_acls 'rooms/+/from/+/activities' 'rooms/+/presence/+' 'push/all')
    ]}
  ]
}
JSON

user_line=""
broker_owner=""
if [ "$(id -u)" -eq 0 ]; then
  # As root mosquitto drops to this user; it must read the config and rewrite the plugin's file.
  user_line="user mosquitto"
  broker_owner=mosquitto
fi
sed -e "s|@PORT@|$port|g" -e "s|@DATA_DIR@|$dir|g" -e "s|@USER_LINE@|$user_line|" \
  "$here/mosquitto.conf.in" > "$work/mosquitto.conf"

install -m 600 "$work/dynsec.json" "$dir/dynamic-security.json"
# The broker reads the plugin and its key from its own folder, whatever the build folder allows.
install -m 644 "$plugin" "$dir/mafia_broker_auth.so"
printf '%s\n' "$token_key" > "$work/token-key"
install -m 600 "$work/token-key" "$dir/token-key"
install -m 644 "$work/mosquitto.conf" "$dir/mosquitto.conf"
: > "$dir/mosquitto.log"
chmod 600 "$dir/mosquitto.log"
if [ -n "$broker_owner" ]; then
  chown "$broker_owner" "$dir/dynamic-security.json" "$dir/mosquitto.log" "$dir/token-key"
  # The plugin saves through "<file>.new" and a rename, so it needs to write the folder too.
  chown "$broker_owner" "$dir"
  chmod 700 "$dir"
fi

cat > "$work/credentials" <<CRED
MQTT_HOST=127.0.0.1
MQTT_PORT=$port
MQTT_ADMIN_USER=$admin_user
MQTT_ADMIN_PASSWORD=$admin_password
MQTT_SERVER_USER=$server_user
MQTT_SERVER_PASSWORD=$server_password
MQTT_TOKEN_KEY=$token_key
CRED
install -m 600 "$work/credentials" "$dir/broker-credentials"
