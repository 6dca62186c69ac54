#!/usr/bin/env bash
# Builds and checks the packages on another Debian release, by default
# Debian 13 (trixie): mmdebstrap makes a minbase root of it with the
# package's build dependencies, lintian and appstream from the Debian mirror,
# and runs scripts/build_packages.sh there on the sources as git sees them
# (source package, binary packages, lintian --pedantic, appstreamcli and the
# version checks, all with that release's tools). Nothing is kept: the root
# exists only while mmdebstrap runs. Needs root, the network and about 2 GB
# in TMPDIR; it took 23 to 50 minutes on a busy 2-core machine
# (debian/README.source), so ./test.sh does not run it. Run it when the build
# dependencies, the metainfo or debian/ change, and before a release:
#   scripts/check_in_debian.sh [RELEASE]     # RELEASE: trixie unless given
set -euo pipefail
cd "$(dirname "$0")/.."
release=${1:-trixie}
if [ "$(id -u)" -ne 0 ]; then exec sudo "$0" "$release"; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/qz7rv

./scripts/copy_sources.sh "$src"

started=$SECONDS
# mmdebstrap's hooks run with /proc, /sys and /dev mounted in the root; the
# build runs as root there, as it does in test.sh.
status=0
mmdebstrap --variant=minbase --mode=root --include=lintian,appstream,build-essential,fakeroot,xz-utils \
  --customize-hook="copy-in $src /srv" \
  --customize-hook='chroot "$1" apt-get build-dep --yes --quiet /srv/qz7rv' \
  --customize-hook='chroot "$1" sh -c "lintian --version; appstreamcli --version; g++ --version | head -n 1"' \
  --customize-hook='chroot "$1" sh -c "cd /srv/qz7rv && scripts/build_packages.sh"' \
  "$release" /dev/null >"$work/mmdebstrap.log" 2>&1 || status=$?
# The tools' versions and what build_packages.sh says: lintian's and
# appstreamcli's findings, failures, the packages built.
grep -E '^(Lintian v|AppStream version|g\+\+ |[EWIPNXO]: |FAIL: |✔|✘|packages )' "$work/mmdebstrap.log" || true
if [ "$status" -ne 0 ]; then
  tail -n 60 "$work/mmdebstrap.log" >&2
  echo "the packages do not build or pass their checks on Debian $release ($((SECONDS - started)) s)" >&2
  exit 1
fi
echo "packages built and checked on Debian $release in $((SECONDS - started)) s"
