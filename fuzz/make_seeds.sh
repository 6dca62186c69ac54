#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target: make_seeds.sh BUILD_DIR OUT_DIR
# gives OUT_DIR/<target>/seed-NNN for each fuzz_* program in BUILD_DIR/fuzz.
# Each target carries its own seeds and writes them when QZ7RV_WRITE_SEEDS is set.
set -euo pipefail
build=${1:?usage: make_seeds.sh BUILD_DIR OUT_DIR}
out=${2:?usage: make_seeds.sh BUILD_DIR OUT_DIR}
found=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] && [ -f "$target" ] || continue
  name=$(basename "$target")
  rm -rf "${out:?}/$name"
  QZ7RV_WRITE_SEEDS="$out/$name" "$target"
  echo "$name: $(ls "$out/$name" | wc -l) seeds in $out/$name"
  found=1
done
[ "$found" = 1 ] || { echo "no fuzz targets in $build/fuzz" >&2; exit 1; }
