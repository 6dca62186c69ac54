#!/usr/bin/env bash
# Runs the tests of the installed packages (debian/tests, autopkgtest) in a
# throwaway Debian root: mmdebstrap makes a minbase root of the release
# (Debian 12, bookworm, unless QZ7RV_AUTOPKGTEST_RELEASE says otherwise) in a
# temporary directory, autopkgtest installs the packages and what the tests
# depend on there from the Debian mirror and runs the tests in it (runner
# "chroot", in a mount namespace of its own that has /proc), and the root is
# deleted at the end. Needs root (chroot), the network and about 400 MB.
#   scripts/run_autopkgtest.sh DSC DEBDIR    # the source package, its .deb files
# The chroot runner, because this is what works on a machine without
# containers, virtual machines or subordinate user ids: the unshare runner
# needs an /etc/subuid range, lxc, podman and qemu are not there. The root is
# made anew each time, so that nothing of the machine takes part.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 DSC DEBDIR" >&2
  exit 2
fi
dsc=$(realpath "$1")
debdir=$(realpath "$2")
if [ "$(id -u)" -ne 0 ]; then exec sudo "$0" "$dsc" "$debdir"; fi
release=${QZ7RV_AUTOPKGTEST_RELEASE:-bookworm}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
started=$SECONDS

if ! mmdebstrap --variant=minbase --mode=root "$release" "$root" >"$work/mmdebstrap.log" 2>&1; then
  tail -n 20 "$work/mmdebstrap.log" >&2
  echo "mmdebstrap $release failed" >&2
  exit 1
fi
made=$SECONDS

debs=()
for deb in "$debdir"/*.deb; do
  case $deb in *-dbgsym_*) ;; *) debs+=("$deb") ;; esac
done
status=0
unshare --mount --propagation private -- sh -c 'mount -t proc proc "$1/proc" && shift && exec "$@"' sh "$root" \
  autopkgtest --no-built-binaries --setup-commands='apt-get update -q' --output-dir "$work/out" \
    "$dsc" "${debs[@]}" -- chroot "$root" ||
  status=$?
echo "autopkgtest in Debian $release: root made in $((made - started)) s, tests in $((SECONDS - made)) s"
if [ "$status" -ne 0 ]; then
  echo "autopkgtest failed (exit status $status)" >&2
  exit 1
fi
