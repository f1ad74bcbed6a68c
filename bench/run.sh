#!/usr/bin/env bash
# Runs every benchmark executable built into <build>/bench; each prints its figures and baselines.
set -euo pipefail
BUILD="$1"
shift || true
status=0
for exe in "$BUILD"/bench/*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" "$@" || status=1
done
exit $status
