#!/usr/bin/env bash
# One short fuzz run from fresh seeds: smoke.sh TARGET WORK_DIR SECONDS.
# Fails when the target finds a crash, a sanitizer report or a broken property.
set -euo pipefail
target=${1:?}
work=${2:?}
seconds=${3:-20}
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
QZ7RV_WRITE_SEEDS="$work/seeds" "$target"
status=0
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "$work/seeds" >"$work/log" 2>&1 || status=$?
tail -n 12 "$work/log"
if [ "$status" -ne 0 ] || grep -qE 'ERROR: (Address|Leak|Undefined)Sanitizer|runtime error:|property failed' "$work/log"; then
  echo "fuzz smoke run of $(basename "$target") failed (exit $status); inputs in $work/artifacts" >&2
  exit 1
fi
