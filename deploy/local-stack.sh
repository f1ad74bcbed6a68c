#!/bin/bash
# The local stack's outside servers: the MQTT broker and the voice server, with data folders under
# <dir>, stopped by their pids.
#
#   local-stack.sh start <dir> <mqtt-port> <mumble-port> [<ice-port>]
#   local-stack.sh front <dir> <https-port> <game-server-port>
#   local-stack.sh stop <dir>
#
# "front" starts nginx on <https-port> before a game server that listens on loopback HTTP at
# <game-server-port> (front-setup.sh writes its configuration and certificates into <dir>/front;
# clients trust <dir>/front/tls/ca.pem). "stop" ends it with the rest.
#
# After start, <dir>/credentials (readable by its owner only) holds what the game server needs:
# broker address, administrating user, server user and their passwords, voice server address and
# SuperUser password. With <ice-port> the voice server opens its Ice interface on loopback for the
# game server's voice gate, and the credentials name the port and the secret's file (mode 600) that
# mafia-server's --voice-ice and --voice-ice-secret-file take.
#
# MAFIA_BROKER_AUTH_PLUGIN must name the built broker auth plugin (<build>/deploy/mafia_broker_auth.so).
set -euo pipefail

here=$(dirname "$(realpath "$0")")
program() { if [ -x "$1" ]; then echo "$1"; else basename "$1"; fi; }

wait_for_port() {  # port seconds
  local end=$((SECONDS + $2))
  while [ $SECONDS -lt $end ]; do
    if (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

# A process that has ended but was not reaped yet (a zombie) counts as gone.
alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2> /dev/null) || return 1
  stat=${stat##*) }  # the state follows the command name in parentheses
  [ -n "$stat" ] && [ "${stat%% *}" != Z ]
}

# Stops the process in the pid file if it is still the program that wrote it.
stop_pid_file() {  # pidfile expected-program
  local file=$1 name=$2 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  case "$pid" in '' | *[!0-9]*) rm -f "$file"; return 0 ;; esac
  if [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' < "/proc/$pid/cmdline" | grep -q "$name"; then
    kill -TERM "$pid" 2> /dev/null || true
    for _ in $(seq 50); do
      alive "$pid" || break
      sleep 0.1
    done
    if alive "$pid"; then kill -KILL "$pid" 2> /dev/null || true; fi
  fi
  rm -f "$file"
}

start_murmurd() {  # dir
  # Owner-only log: a voice server writes passwords it makes into it.
  (umask 077 && touch "$1/mumble-server.out")
  setsid "$(program /usr/sbin/murmurd)" -ini "$1/mumble/mumble-server.ini" -fg >> "$1/mumble-server.out" 2>&1 < /dev/null &
  echo $! > "$1/mumble-server.pid"
}

start() {
  local dir mqtt_port mumble_port ice_port
  dir=$(realpath -m "$1")
  mqtt_port=$2
  mumble_port=$3
  ice_port=${4:-}
  if [ -f "$dir/mosquitto.pid" ] || [ -f "$dir/mumble-server.pid" ]; then
    echo "a stack seems to run in $dir already; stop it first" >&2
    exit 1
  fi
  mkdir -p "$dir"
  # The servers run as their own users and must pass through; nobody may list or read it.
  chmod 711 "$dir"

  bash "$here/broker-setup.sh" "$dir/mqtt" "$mqtt_port"
  bash "$here/mumble-setup.sh" "$dir/mumble" "$mumble_port" $ice_port

  setsid "$(program /usr/sbin/mosquitto)" -c "$dir/mqtt/mosquitto.conf" >> "$dir/mosquitto.out" 2>&1 < /dev/null &
  echo $! > "$dir/mosquitto.pid"
  start_murmurd "$dir"
  if ! wait_for_port "$mumble_port" 30; then
    echo "mumble-server did not come up on $mumble_port (see $dir/mumble-server.out)" >&2
    stop "$dir"
    exit 1
  fi
  if [ -z "$ice_port" ]; then
    # Without the gate players make their own temporary room channels, but the default root rule lets
    # only registered users do so. The rules exist once the server has made its database: amend,
    # restart. (With the gate the game server makes the channels and sets the rules itself.)
    stop_pid_file "$dir/mumble-server.pid" murmurd
    sqlite3 "$dir/mumble/mumble-server.sqlite" \
      "UPDATE acl SET group_name='all' WHERE server_id=1 AND channel_id=0 AND group_name='auth';"
    start_murmurd "$dir"
  fi

  if ! wait_for_port "$mqtt_port" 15; then
    echo "mosquitto did not come up on $mqtt_port (see $dir/mosquitto.out, $dir/mqtt/mosquitto.log)" >&2
    stop "$dir"
    exit 1
  fi
  if ! wait_for_port "$mumble_port" 30; then
    echo "mumble-server did not come up on $mumble_port (see $dir/mumble-server.out)" >&2
    stop "$dir"
    exit 1
  fi

  # The voice server's certificate, for clients that pin it (its own folder is closed to others).
  install -m 644 "$dir/mumble/cert.pem" "$dir/voice-cert.pem"
  (umask 077 && cat "$dir/mqtt/broker-credentials" "$dir/mumble/voice-credentials" > "$dir/credentials" &&
    echo "MUMBLE_CERTIFICATE=$dir/voice-cert.pem" >> "$dir/credentials")
  chmod 600 "$dir/credentials"
  echo "local stack running: mqtt 127.0.0.1:$mqtt_port, voice 127.0.0.1:$mumble_port"
  echo "credentials: $dir/credentials"
}

front() {
  local dir port backend
  dir=$(realpath -m "$1")
  port=$2
  backend=$3
  if [ -f "$dir/nginx.pid" ]; then
    echo "a front seems to run in $dir already; stop it first" >&2
    exit 1
  fi
  mkdir -p "$dir"
  bash "$here/front-setup.sh" "$dir/front" "$port" "$backend"
  setsid "$(program /usr/sbin/nginx)" -p "$dir/front" -c "$dir/front/nginx.conf" -e "$dir/front/error.log" \
    >> "$dir/nginx.out" 2>&1 < /dev/null &
  echo $! > "$dir/nginx.pid"
  if ! wait_for_port "$port" 15; then
    echo "nginx did not come up on $port (see $dir/nginx.out, $dir/front/error.log)" >&2
    stop_pid_file "$dir/nginx.pid" nginx
    exit 1
  fi
  echo "front running: https://127.0.0.1:$port/ -> 127.0.0.1:$backend"
  echo "certificate authority: $dir/front/tls/ca.pem"
}

stop() {
  local dir
  dir=$(realpath -m "$1")
  stop_pid_file "$dir/nginx.pid" nginx
  stop_pid_file "$dir/mosquitto.pid" mosquitto
  stop_pid_file "$dir/mumble-server.pid" murmurd
  echo "local stack in $dir stopped"
}

case "${1:-}" in
  start)
    [ $# -eq 4 ] || [ $# -eq 5 ] || { echo "usage: $0 start <dir> <mqtt-port> <mumble-port> [<ice-port>]" >&2; exit 2; }
    start "$2" "$3" "$4" "${5:-}"
    ;;
  front)
    [ $# -eq 4 ] || { echo "usage: $0 front <dir> <https-port> <game-server-port>" >&2; exit 2; }
    front "$2" "$3" "$4"
    ;;
  stop)
    [ $# -eq 2 ] || { echo "usage: $0 stop <dir>" >&2; exit 2; }
    stop "$2"
    ;;
  *)
    echo "usage: $0 start <dir> <mqtt-port> <mumble-port> | front <dir> <https-port> <game-server-port> | stop <dir>" >&2
    exit 2
    ;;
esac
