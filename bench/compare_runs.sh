#!/usr/bin/env bash
# Paired runs of whole processes: each round runs every command once, in turn,
# so that a busy moment of a shared machine falls on all of them alike.
# Prints, per command, the median wall time and the median and highest peak
# memory (max RSS) over the rounds.
#   compare_runs.sh ROUNDS 'COMMAND 1' 'COMMAND 2' ...
# or, for `qz7rv --csv` against the machine's floor (reading the input and
# writing and syncing a table of the same size, nothing decoded):
#   compare_runs.sh --csv-floor ROUNDS QZ7RV INPUT [QZ7RV_ARGS...]
set -euo pipefail
if [[ ${1:-} == --csv-floor ]]; then
  rounds=$2 program=$3 input=$4
  shift 4
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  "$program" --csv "$@" -o "$work/table.csv" "$input" >/dev/null
  size=$(stat -c %s "$work/table.csv")
  echo "input $(stat -c %s "$input") bytes, table $size bytes"
  exec "$0" "$rounds" "$program --csv $* -o $work/table.csv $input" \
    "cat $input >/dev/null; dd if=/dev/zero of=$work/floor.csv bs=64K count=$size iflag=count_bytes conv=fsync status=none"
fi
rounds=$1
shift
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((r = 0; r < rounds; r++)); do
  for ((c = 1; c <= $#; c++)); do
    command=${!c}
    /usr/bin/time -f "$c %e %M" -a -o "$results" bash -c "$command" >/dev/null 2>&1 || true
  done
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for ((c = 1; c <= $#; c++)); do
  wall=$(awk -v c="$c" '$1 == c { print $2 }' "$results" | median)
  rss=$(awk -v c="$c" '$1 == c { print $3 }' "$results" | median)
  top=$(awk -v c="$c" '$1 == c { print $3 }' "$results" | sort -n | tail -1)
  printf '%-75s wall median %s s   max RSS median %.1f MiB, highest %.1f MiB\n' \
    "${!c}" "$wall" "$(echo "$rss / 1024" | bc -l)" "$(echo "$top / 1024" | bc -l)"
done
