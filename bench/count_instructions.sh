#!/usr/bin/env bash
# Instructions per frame of `qz7rv --csv`, counted by callgrind (repeatable
# whatever else the machine runs): a run over FRAMES frames less a run over
# an empty file, so that starting and ending the program are not counted.
#   count_instructions.sh [QZ7RV [FRAMES [kiss|log]]]
# QZ7RV defaults to build/qz7rv, FRAMES to 100000, the input to a KISS file
# with a millisecond time stamp before every frame (make_bench_input).
set -euo pipefail
if ! command -v valgrind >/dev/null; then
  echo "count_instructions.sh: valgrind is needed (Debian package valgrind)" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../build/qz7rv}
frames=${2:-100000}
kind=${3:-kiss}
maker=${MAKE_BENCH_INPUT:-$here/../build/bench/make_bench_input}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flag=()
[[ $kind == log ]] && flag=(--server-log)

count() {  # instructions of one run over FILE
  valgrind --tool=callgrind --callgrind-out-file="$work/out" "$program" --csv "${flag[@]}" -o "$work/table.csv" "$1" \
    >/dev/null 2>&1
  awk '/^summary:/ { print $2 }' "$work/out"
}

"$maker" "$kind" "$frames" "$work/input"
"$maker" "$kind" 0 "$work/empty"
total=$(count "$work/input")
empty=$(count "$work/empty")
echo "$program: $frames frames ($kind): $total instructions, empty file $empty," \
  "$(((total - empty) / frames)) instructions per frame"
