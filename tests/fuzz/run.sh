#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for SECONDS each, up to JOBS at a time, on its committed seed
# corpus plus a working corpus in the build folder; prints executions per target and in total.
# Usage: tests/fuzz/run.sh BUILD_DIR SECONDS JOBS
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$1"
SECONDS_EACH="${2:-60}"
JOBS="${3:-4}"
OUT="$BUILD/fuzz-runs"
mkdir -p "$OUT"

mapfile -t targets < <(cd "$BUILD/tests/fuzz" && ls fuzz_* 2>/dev/null | grep -v '\.' | sort)
if ((${#targets[@]} == 0)); then
  echo "mafia fuzz: no fuzz targets in $BUILD/tests/fuzz" >&2
  exit 1
fi

run_one() {
  local target="$1" name="${1#fuzz_}"
  local seeds="$ROOT/tests/fuzz/corpus/$name" work="$OUT/corpus/$name" crashes="$OUT/crashes/$name"
  mkdir -p "$work" "$crashes" "$seeds"
  rm -f "$crashes"/*
  # The harnesses that keep a live stack between inputs (threads, sockets, a store) hold a large heap
  # on purpose: leak checks there cost a tenth of the time and report only what the stack still holds.
  local leaks=1
  case "$name" in room | server | voice_server) leaks=0 ;; esac
  # New inputs go to the working corpus (the first folder); the seeds are only read.
  (cd "$OUT" && "$BUILD/tests/fuzz/$target" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
    -timeout=60 -rss_limit_mb=4096 -detect_leaks=$leaks -artifact_prefix="$crashes/" "$work" "$seeds" >"$OUT/$name.log" 2>&1)
  echo $? >"$OUT/$name.rc"
}

echo "mafia fuzz: ${#targets[@]} targets, ${SECONDS_EACH} s each, ${JOBS} at a time"
running=0
for target in "${targets[@]}"; do
  run_one "$target" &
  running=$((running + 1))
  if ((running >= JOBS)); then
    wait -n
    running=$((running - 1))
  fi
done
wait

total=0
failed=0
printf '%-14s %14s %12s  %s\n' target executions exec/s result
for target in "${targets[@]}"; do
  name="${target#fuzz_}"
  log="$OUT/$name.log"
  runs=$(grep -E '^stat::number_of_executed_units:' "$log" | awk '{print $2}' | tail -1)
  rate=$(grep -E '^stat::average_exec_per_sec:' "$log" | awk '{print $2}' | tail -1)
  rc=$(cat "$OUT/$name.rc" 2>/dev/null || echo 1)
  result=ok
  if [ "$rc" != 0 ] || ls "$OUT/crashes/$name"/* >/dev/null 2>&1; then
    result="CRASH (see $log, inputs in $OUT/crashes/$name)"
    failed=1
  fi
  runs=${runs:-0}
  total=$((total + runs))
  printf '%-14s %14s %12s  %s\n' "$name" "$runs" "${rate:-0}" "$result"
done
printf '%-14s %14s\n' total "$total"
exit $failed
