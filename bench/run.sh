#!/usr/bin/env bash
# Runs the benchmarks built into <build>/bench; each prints its figures and baselines.
#   run.sh <build>                   every bench, each with its own defaults
#   run.sh <build> <name> [flags]    one bench (bench_load, or load), given its own flags
set -euo pipefail
BUILD="$1"
shift || true
if (($#)); then
  name="$1"
  shift
  exe="$BUILD/bench/$name"
  [ -x "$exe" ] && [ -f "$exe" ] || exe="$BUILD/bench/bench_$name"
  if ! [ -x "$exe" ] || ! [ -f "$exe" ]; then
    echo "bench: no bench named '$name'; built ones:" >&2
    for known in "$BUILD"/bench/bench_*; do [ -x "$known" ] && [ -f "$known" ] && echo "  $(basename "$known")" >&2; done
    exit 2
  fi
  exec "$exe" "$@"
fi
status=0
for exe in "$BUILD"/bench/*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" || status=1
done
exit $status
