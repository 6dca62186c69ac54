#!/usr/bin/env bash
# Makes the upstream tarball of the Debian source package,
# qz7rv_VERSION.orig.tar.xz (VERSION: the upstream part of the newest entry of
# debian/changelog), from the tree without debian/, with every file under
# qz7rv-VERSION/:
#   scripts/make_orig.sh [OUTDIR]    # OUTDIR: default .., beside the tree,
#                                    # where dpkg-source looks for it
# In a git checkout it is the commit checked out (git archive HEAD), whatever
# is changed or new in the work tree; elsewhere (an unpacked tarball, a copy)
# every file of the tree but build directories. Either way the tarball is
# the same bytes each time it is made from the same files: names sorted,
# owner root, times the commit's (or the changelog entry's), xz without a
# time stamp of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/..}
cd "$root"

debian_version=$(dpkg-parsechangelog -S Version)
version=${debian_version#*:}
version=${version%-*}
prefix=qz7rv-$version/
mkdir -p "$out"
tarball=$(cd "$out" && pwd)/qz7rv_$version.orig.tar.xz
new=$(mktemp)
trap 'rm -f "$new"' EXIT

if git rev-parse --is-inside-work-tree >/dev/null 2>&1 && [ "$(git rev-parse --show-toplevel)" = "$root" ]; then
  if ! git diff --quiet HEAD -- ':(exclude)debian' || [ -n "$(git ls-files --others --exclude-standard -- ':(exclude)debian')" ]; then
    echo "note: the tarball holds the commit checked out, $(git rev-parse --short HEAD), not the changes in the work tree" >&2
  fi
  git -c tar.umask=0022 archive --format=tar --prefix="$prefix" HEAD -- . ':(exclude)debian' | xz -6 -T1 -c >"$new"
else
  mtime=$(dpkg-parsechangelog -S Timestamp)
  find . \( -path ./.git -o -path ./debian -o -path './build*' -o -path './obj-*' -o -path './fuzz/corpus*' \
            -o -path ./fuzz/artifacts -o -name '*.orig.tar.*' \) -prune -o \( -type f -o -type l \) -printf '%P\0' |
    LC_ALL=C sort -z |
    tar --sort=name --mtime="@$mtime" --owner=0 --group=0 --numeric-owner --mode=a+rX,go-w --format=gnu \
        --transform="s,^,$prefix,S" --no-recursion --null -cf - -T - |
    xz -6 -T1 -c >"$new"
fi
chmod 0644 "$new"
mv "$new" "$tarball"
echo "$tarball"
