#!/bin/bash
# Fills the empty seats of waiting ranked rooms with bots, so one person alone can play a whole game.
# Watches the game server's database; a ranked room that has had someone waiting for <wait> seconds gets
# one mafia-bot per empty seat (matchmaking seats them in the oldest waiting room of that game, the
# person's). Runs until stopped; on TERM it stops every bot it started by its pid.
#
#   fill-with-bots.sh <bot-binary> <server-db> <bots-dir> <wait-seconds> <bot flags...>
#
# The bot flags point the bots at the stack (--server, --outbox, --broker, --voice, --voice-cert, ...).
set -uo pipefail

[ $# -ge 4 ] || { echo "usage: $0 <bot-binary> <server-db> <bots-dir> <wait-seconds> [bot flags...]" >&2; exit 2; }
bot_bin=$1
db=$2
dir=$3
wait_s=$4
shift 4
mkdir -p "$dir"
chmod 700 "$dir"

pids=()
declare -A filled  # room id -> bots started for it
declare -A first_seen  # room id -> when someone was first seen waiting in it
count=0

stop_all() {
  local p
  for p in "${pids[@]}"; do kill -TERM "$p" 2> /dev/null || true; done
  for p in "${pids[@]}"; do
    for _ in $(seq 30); do kill -0 "$p" 2> /dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2> /dev/null || true
  done
  exit 0
}
trap stop_all TERM INT

start_bot() {  # room game bot-flags...
  local room=$1 game=$2
  shift 2
  count=$((count + 1))
  local name="ربات $count" data="$dir/bot-$count"
  mkdir -p "$data"
  XDG_RUNTIME_DIR="$data" setsid "$bot_bin" "$@" --data-dir "$data" --game "$game" --seed "$count" \
    --player-name "$name" --until game-over > "$dir/bot-$count.out" 2>&1 < /dev/null &
  pids+=($!)
  echo "play: bot $count ($name) goes to fill room $room"
}

while true; do
  if [ -f "$db" ]; then
    # id, game kind, seats, occupied seats of every waiting ranked room with someone in it.
    rows=$(sqlite3 -readonly -separator ' ' "file:$db?mode=ro" \
      "SELECT l.id, l.game_kind_id, l.seats, (SELECT count(*) FROM seats s WHERE s.lobby_id = l.id AND s.account_id IS NOT NULL)
       FROM lobbies l WHERE l.friendly = 0 AND l.state = 'created';" 2> /dev/null || true)
    while read -r id kind seats taken; do
      [ -n "$id" ] || continue
      [ "$taken" -gt 0 ] || continue
      now=$SECONDS
      [ -n "${first_seen[$id]:-}" ] || first_seen[$id]=$now
      [ $((now - first_seen[$id])) -ge "$wait_s" ] || continue
      missing=$((seats - taken - ${filled[$id]:-0}))
      for ((k = 0; k < missing; k++)); do
        start_bot "$id" "$kind" "$@"
        filled[$id]=$((${filled[$id]:-0} + 1))
      done
    done <<< "$rows"
  fi
  sleep 1 &
  wait $!
done
