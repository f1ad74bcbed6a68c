#!/bin/bash
# The desktop client against a local stack of its own: mosquitto, mumble-server, mafia-server and its
# front (nginx: TLS, connection and request limits) on free loopback ports with a fresh data folder
# per run, then mafia-client pointed at them. While the client
# runs, every sign-in code the server "texts" is printed here. On exit (Ctrl-C included) everything
# started here is stopped by its pid.
#
#   deploy/play.sh <build-dir> [--headless] [--no-bots] [client flags...]
#
# The empty seats of a ranked room the player waits in fill with bots (mafia-bot, one process each)
# after MAFIA_PLAY_BOTS_AFTER seconds (default 5), so one person alone plays a whole game; --no-bots
# leaves the seats to other players.
#
# With no display ($DISPLAY and $WAYLAND_DISPLAY unset) or with --headless the same flow runs headless,
# driven by the client's scripted player; each screen it passes is written to out/screens/ (PNG).
#
# Environment: MAFIA_PLAY_OUT (default <repo>/out) holds the run folders out/run-<time>-<pid>/ and
# screens/; MAFIA_PLAY_TIMEOUT (seconds, default 180) bounds a headless run's sign-in and entry;
# MAFIA_PLAY_UNTIL (seated | game-over) how far it goes; MAFIA_PLAY_TIME_SCALE (default 1) speeds the
# server, the bots and a headless client up alike; MAFIA_PLAY_BOTS_AFTER (seconds, default 5).
set -euo pipefail

here=$(dirname "$(realpath "$0")")
root=$(dirname "$here")

usage() { echo "usage: $0 <build-dir> [--headless] [client flags...]" >&2; exit 2; }
[ $# -ge 1 ] || usage
build=$(realpath -m "$1")
shift
client="$build/app/mafia-client"
server_bin="$build/server/mafia-server"
bot_bin="$build/bots/mafia-bot"
for exe in "$client" "$server_bin"; do
  [ -x "$exe" ] || { echo "play: $exe is not built" >&2; exit 1; }
done
# The broker's auth plugin, copied into the stack by broker-setup.sh.
export MAFIA_BROKER_AUTH_PLUGIN="$build/deploy/mafia_broker_auth.so"
[ -r "$MAFIA_BROKER_AUTH_PLUGIN" ] || { echo "play: $MAFIA_BROKER_AUTH_PLUGIN is not built" >&2; exit 1; }

headless=0
bots=1
client_args=()
for a in "$@"; do
  case "$a" in
    --headless) headless=1 ;;
    --no-bots) bots=0 ;;
    *) client_args+=("$a") ;;
  esac
done
if [ "$bots" = 1 ] && [ ! -x "$bot_bin" ]; then
  echo "play: $bot_bin is not built; the seats wait for other players" >&2
  bots=0
fi
bots_after=${MAFIA_PLAY_BOTS_AFTER:-5}
# The server, the bots and a headless client may all run faster (tests): every wait divided by this.
time_scale=${MAFIA_PLAY_TIME_SCALE:-1}
# How far the headless scripted player goes: "seated", or "game-over" (the whole game, back home; the
# default when bots fill the table).
if [ "$bots" = 1 ]; then play_until=${MAFIA_PLAY_UNTIL:-game-over}; else play_until=${MAFIA_PLAY_UNTIL:-seated}; fi
case "$play_until" in seated | game-over) ;; *) echo "play: MAFIA_PLAY_UNTIL is seated or game-over" >&2; exit 2 ;; esac
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then headless=1; fi
timeout_s=${MAFIA_PLAY_TIMEOUT:-180}

out=$(realpath -m "${MAFIA_PLAY_OUT:-$root/out}")
mkdir -p "$out"
run="$out/run-$(date +%Y%m%d-%H%M%S)-$$"
mkdir -p "$run"
# The stack's folder must let the servers' own users through (local-stack.sh makes it 711).
chmod 711 "$out" "$run"
stack="$run/stack"
server_data="$run/server"
client_data="$run/client"
screens="$run/screens"
mkdir -p "$server_data" "$client_data" "$screens"
chmod 700 "$server_data" "$client_data"

say() { echo "play: $*"; }

# ---- free ports ------------------------------------------------------------------------------------

# Ports some socket holds now (TCP or UDP, IPv4 or IPv6), in decimal.
ports_in_use() {
  cat /proc/net/tcp /proc/net/tcp6 /proc/net/udp /proc/net/udp6 2> /dev/null |
    awk 'NR > 0 && $2 ~ /:/ { split($2, a, ":"); print a[length(a)] }' |
    while read -r hex; do echo $((16#$hex)); done | sort -u
}

# Picks `count` distinct ports free for TCP and UDP. They come from below the kernel's ephemeral range
# (so no outgoing connection takes one before our servers bind it) and below the band the test
# fixtures use. Runs under the machine-wide lock below, so two launchers starting together cannot pick
# the same ones; each holds the lock until its servers have bound theirs.
pick_ports() {  # count
  local used picked=() p low high ephemeral
  ephemeral=$(awk '{ print $1 }' /proc/sys/net/ipv4/ip_local_port_range 2> /dev/null || echo 32768)
  high=$((ephemeral - 20001))
  low=$((high - 8000))
  [ "$low" -ge 2048 ] || low=2048
  used=" $(ports_in_use | tr '\n' ' ') "
  while [ ${#picked[@]} -lt "$1" ]; do
    p=$((low + RANDOM % (high - low)))
    case "$used ${picked[*]} " in *" $p "*) continue ;; esac
    picked+=("$p")
  done
  echo "${picked[@]}"
}

# ---- cleanup ---------------------------------------------------------------------------------------

client_pid=""
server_pid=""
watch_pid=""
filler_pid=""
stack_started=0
lock_fd=""

# A process that has ended but was not reaped yet (a zombie) counts as gone.
alive() {
  local stat
  [ -n "$1" ] || return 1
  stat=$(cat "/proc/$1/stat" 2> /dev/null) || return 1
  stat=${stat##*) }
  [ -n "$stat" ] && [ "${stat%% *}" != Z ]
}

stop_pid() {  # pid seconds
  local pid=$1 i
  alive "$pid" || return 0
  kill -TERM "$pid" 2> /dev/null || true
  for ((i = 0; i < $2 * 10; i++)); do
    alive "$pid" || break
    sleep 0.1
  done
  if alive "$pid"; then kill -KILL "$pid" 2> /dev/null || true; fi
  wait "$pid" 2> /dev/null || true
}

cleanup() {
  trap - EXIT INT TERM
  set +e
  stop_pid "$client_pid" 5
  stop_pid "$filler_pid" 8
  stop_pid "$watch_pid" 1
  stop_pid "$server_pid" 5
  if [ "$stack_started" = 1 ]; then bash "$here/local-stack.sh" stop "$stack" >> "$run/stack.log" 2>&1; fi
}
on_signal() {
  echo
  say "stopping"
  cleanup
  exit 130
}
trap cleanup EXIT
trap on_signal INT TERM

# ---- the stack -------------------------------------------------------------------------------------

wait_for_port() {  # port seconds pid
  local end=$((SECONDS + $2))
  while [ $SECONDS -lt $end ]; do
    if (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null; then return 0; fi
    if [ -n "${3:-}" ] && ! alive "$3"; then return 1; fi
    sleep 0.1
  done
  return 1
}

# Serialises port picking and binding between launchers on this machine (any user, any out folder).
lock_file=/tmp/mafia-play-ports.lock
if [ ! -e "$lock_file" ]; then (umask 0 && : >> "$lock_file") 2> /dev/null || true; fi
exec {lock_fd}< "$lock_file"
flock "$lock_fd"
read -r mqtt_port voice_port http_port backend_port ice_port night_voice_port <<< "$(pick_ports 6)"

say "run folder $run"
say "starting the local stack (mqtt $mqtt_port, voice $voice_port)"
say "the dark team's night voice server will listen on $night_voice_port"
stack_started=1
if ! bash "$here/local-stack.sh" start "$stack" "$mqtt_port" "$voice_port" "$ice_port" > "$run/stack.log" 2>&1; then
  cat "$run/stack.log" >&2
  say "the local stack did not start" >&2
  exit 1
fi

say "starting mafia-server on loopback HTTP $backend_port behind the front on https://127.0.0.1:$http_port/"
# The broker passwords stay in the stack's credentials file (mode 600); the server reads them there.
# TLS, slow clients and the request limits are the front's (nginx); the server believes the client
# address the front passes on, and no one else's.
setsid "$server_bin" --http --port "$backend_port" --public-base "https://127.0.0.1:$http_port/" \
  --trusted-proxy 127.0.0.1 --data "$server_data" \
  --broker-host 127.0.0.1 --broker-port "$mqtt_port" --broker-credentials "$stack/credentials" \
  --voice "127.0.0.1:$voice_port" --time-scale "$time_scale" \
  --voice-ice "127.0.0.1:$ice_port" --voice-ice-secret-file "$stack/mumble/ice-secret" \
  --voice-night-port "$night_voice_port" > "$server_data/server.out" 2>&1 < /dev/null &
server_pid=$!
if ! wait_for_port "$backend_port" 30 "$server_pid"; then
  tail -n 20 "$server_data/server.out" >&2
  say "mafia-server did not start" >&2
  exit 1
fi
if ! bash "$here/local-stack.sh" front "$stack" "$http_port" "$backend_port" >> "$run/stack.log" 2>&1; then
  tail -n 20 "$run/stack.log" >&2
  say "the front (nginx) did not start" >&2
  exit 1
fi
flock -u "$lock_fd"
exec {lock_fd}<&-

ca="$stack/front/tls/ca.pem"
# It answers when an HTTPS request over its own certificate gets a status line back.
answered=0
for _ in $(seq 50); do
  status=$(printf 'GET /static/avatars/avatar-1.png HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' |
    timeout 5 openssl s_client -quiet -verify_return_error -CAfile "$ca" -connect "127.0.0.1:$http_port" \
      -servername 127.0.0.1 2> /dev/null | head -n 1 | tr -d '\r') || true
  case "$status" in HTTP/1.?\ *) answered=1; break ;; esac
  sleep 0.2
done
if [ "$answered" != 1 ]; then
  tail -n 20 "$server_data/server.out" >&2
  say "mafia-server does not answer on https://127.0.0.1:$http_port/" >&2
  exit 1
fi
say "mafia-server answers ($status)"

# ---- the sign-in codes -----------------------------------------------------------------------------

outbox="$server_data/sms-outbox.jsonl"
watch_outbox() {
  local seen=0 lines phone code
  trap 'exit 0' TERM
  while true; do
    if [ -f "$outbox" ]; then
      lines=$(wc -l < "$outbox")
      while [ "$seen" -lt "$lines" ]; do
        seen=$((seen + 1))
        line=$(sed -n "${seen}p" "$outbox")
        phone=$(printf '%s' "$line" | sed -n 's/.*"phone":"\([0-9]*\)".*/\1/p')
        code=$(printf '%s' "$line" | sed -n 's/.*"code":"\([0-9]*\)".*/\1/p')
        [ -n "$phone" ] && echo "play: code for $phone: $code"
      done
    fi
    sleep 0.3
  done
}
watch_outbox &
watch_pid=$!

# ---- the bots --------------------------------------------------------------------------------------

# The voice server obeys the game (its gate): the client and the bots sign in with their token, and the
# dark team talks on the night voice server.
stack_args=(--server "https://127.0.0.1:$http_port/" --ca-file "$ca" --broker "127.0.0.1:$mqtt_port"
  --voice "127.0.0.1:$voice_port" --voice-cert "$stack/voice-cert.pem"
  --night-voice "127.0.0.1:$night_voice_port")
if [ "$bots" = 1 ]; then
  bash "$here/fill-with-bots.sh" "$bot_bin" "$server_data/mafia.db" "$run/bots" "$bots_after" \
    "${stack_args[@]}" --outbox "$outbox" --time-scale "$time_scale" > >(tee -a "$run/bots.log") 2>&1 &
  filler_pid=$!
  say "empty seats of a waiting ranked room fill with bots after $bots_after s (--no-bots: they wait)"
fi

# ---- the client ------------------------------------------------------------------------------------

args=("${stack_args[@]}" --data-dir "$client_data")
# Qt wants a private runtime folder (a window on a bare X server or over ssh has none set).
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$run/xdg"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fi
if [ "$headless" = 1 ]; then
  args+=(--headless --script play --outbox "$outbox" --screenshot-dir "$screens"
    --script-timeout "$timeout_s" --script-until "$play_until" --time-scale "$time_scale")
  say "running the client headless with the scripted player (screens in $screens)"
else
  say "opening the client; sign in with any mobile number (09xxxxxxxxx), the code appears here"
fi

"$client" "${args[@]}" "${client_args[@]}" > >(tee "$run/client.out") 2> "$run/client.err" &
client_pid=$!
set +e
wait "$client_pid"
code=$?
set -e
client_pid=""
sleep 0.5  # the watcher prints a code that came in at the very end

if [ "$headless" = 1 ]; then
  mkdir -p "$out/screens"
  if [ "$code" = 0 ]; then cp "$screens"/*.png "$out/screens/" 2> /dev/null || true; fi
fi
cleanup
if [ "$code" = 130 ] || [ "$code" = 143 ]; then
  say "stopped"
  exit "$code"
fi
if [ "$code" != 0 ]; then
  [ -s "$run/client.err" ] && tail -n 15 "$run/client.err" >&2
  say "the client ended with $code (logs in $run)" >&2
  exit "$code"
fi
if [ "$headless" = 1 ]; then
  seated=$(grep '^\[play\] seated:' "$run/client.out" | tail -n 1 | sed 's/^\[play\] seated: //')
  result=$(grep '^\[play\] game over:' "$run/client.out" | tail -n 1 | sed 's/^\[play\] game over: //; s/,.*//')
  say "screens in $out/screens/"
  case "$result" in
    whites_won) say "the game is over: the citizens won" ;;
    darks_won) say "the game is over: the mafia won" ;;
    independent_won) say "the game is over: the independent won" ;;
    *) say "the player is seated: $seated" ;;
  esac
else
  say "the client closed"
fi
