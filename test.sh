#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test under ctest and
# builds the Debian packages (dpkg-buildpackage), checking them with lintian
# and appstreamcli (scripts/build_packages.sh) and running their own tests
# (autopkgtest); then builds again with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, build-sanitize/) and runs every test once
# more, together with a short run of every fuzz target. `./test.sh --quick`
# skips the second pass.
set -euo pipefail
cd "$(dirname "$0")"

quick=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
  esac
done

./scripts/deps.sh

export QT_QPA_PLATFORM=offscreen
jobs=${QZ7RV_JOBS:-2}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The Debian source package and, from it, the binary packages, built as the
# archive would (debian/), in a temporary directory and without build/.
packages=$(mktemp -d)
autopkgtest_pid=
finish() {
  if [ -n "$autopkgtest_pid" ]; then wait "$autopkgtest_pid" || true; fi
  rm -rf "$packages"
}
trap finish EXIT
./scripts/build_packages.sh "$packages"
dsc=$(echo "$packages"/*.dsc)

# Then the tests of debian/tests on them in a throwaway Debian 12 root
# (autopkgtest). They wait mostly on the Debian mirror and on dpkg, so they
# run beside the sanitizer build below, and their log follows its tests.
if [ "$quick" = 1 ]; then
  ./scripts/run_autopkgtest.sh "$dsc" "$packages"
  exit 0
fi
./scripts/run_autopkgtest.sh "$dsc" "$packages" >"$packages/autopkgtest.log" 2>&1 &
autopkgtest_pid=$!

# Every sanitizer report is fatal: UBSan does not recover, ASan and LSan abort
# the test, and the log is searched for reports all the same.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DQZ7RV_SANITIZE=address,undefined -DQZ7RV_BUILD_BENCH=OFF -DQZ7RV_BUILD_FUZZ=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
sanitize_status=0
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" || sanitize_status=$?

autopkgtest_status=0
wait "$autopkgtest_pid" || autopkgtest_status=$?
autopkgtest_pid=
cat "$packages/autopkgtest.log"
if [ "$autopkgtest_status" -ne 0 ]; then
  echo "the packages' tests (autopkgtest) failed: their log is above" >&2
  exit 1
fi

if grep -qE 'ERROR: (Address|Leak|Undefined)Sanitizer|runtime error:' build-sanitize/Testing/Temporary/LastTest.log; then
  echo "sanitizer report in build-sanitize/Testing/Temporary/LastTest.log" >&2
  exit 1
fi
exit "$sanitize_status"
