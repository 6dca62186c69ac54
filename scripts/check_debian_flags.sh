#!/usr/bin/env bash
# Builds the whole tree, tests and benchmarks included, with the compiler and
# linker flags of a Debian package build (dpkg-buildflags with
# hardening=+all, as debian/rules asks) and -Wall -Wextra, and fails on any
# compiler warning in the project's own files. The package build
# (scripts/build_packages.sh) checks the same for the programs, but builds no
# tests; this covers the tests too, which Debian's build daemons compile.
# Build directory: build-debian-flags/ unless given; with ccache (found on
# PATH) a build of unchanged files replays its warnings.
#   scripts/check_debian_flags.sh [BUILDDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-debian-flags}
jobs=${QZ7RV_JOBS:-2}

eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS -Wall -Wextra" LDFLAGS
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
export QT_QPA_PLATFORM=offscreen

# A fresh configuration each time: CMake reads CXXFLAGS only when it makes
# the cache. Every file is compiled again (ccache answers for the unchanged
# ones), so that each file's warnings are shown.
if [ -e "$build" ] && [ ! -f "$build/CMakeCache.txt" ]; then
  echo "$build is there and no build directory: not removing it" >&2
  exit 2
fi
rm -rf "$build"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DQZ7RV_BUILD_TESTS=ON -DQZ7RV_BUILD_BENCH=ON >"$log" 2>&1 ||
  { cat "$log" >&2; exit 1; }
status=0
cmake --build "$build" -j "$jobs" >>"$log" 2>&1 || status=$?
# Warnings in the project's own files, the generated ones included (not in
# Qt's or the system's headers, which are named from /usr).
warnings=$(grep -E '^[^ :]+:[0-9]+:[0-9]+: warning: ' "$log" | grep -v '^/usr/' | sort -u || true)
if [ "$status" -ne 0 ]; then
  tail -n 40 "$log" >&2
  echo "the build with Debian's flags failed" >&2
  exit 1
fi
if [ -n "$warnings" ]; then
  echo "$warnings" >&2
  grep -A4 -E ': warning: ' "$log" | head -n 60 >&2
  echo "compiler warnings with Debian's flags: $(wc -l <<<"$warnings")" >&2
  exit 1
fi
echo "built with Debian's flags ($CXXFLAGS), no compiler warning"
