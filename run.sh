#!/usr/bin/env bash
# Installs what is missing, builds, and starts qz7rv-decoder. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target qz7rv-decoder
exec ./build/qz7rv-decoder "$@"
