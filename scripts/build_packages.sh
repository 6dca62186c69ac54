#!/usr/bin/env bash
# Builds the Debian packages with dpkg-buildpackage from a copy of the sources
# in a temporary directory (dpkg-buildpackage writes its results beside the
# source directory, and a checkout may sit beside read-only directories), then
# checks them: what each holds, lintian --pedantic with no E, W or P tag,
# appstreamcli on the metainfo, and one version in the changelog, the
# program's --version and the metainfo.
#   scripts/build_packages.sh [OUTDIR]   # OUTDIR: where to keep the .deb files
# The tests are not built into the packages here (DEB_BUILD_OPTIONS=nocheck):
# test.sh has run them on build/ already.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-}
jobs=${QZ7RV_JOBS:-2}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/qz7rv

# The sources as git sees them (tracked and new files, nothing ignored such as
# build/), or the whole tree but build directories when this is no checkout.
mkdir "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do if [ -e "$f" ]; then printf '%s\0' "$f"; fi; done |
    tar --null -T - -cf - | tar -xf - -C "$src"
else
  tar --exclude=./.git --exclude='./build*' --exclude='./obj-*' --exclude='./fuzz/corpus*' \
      --exclude=./fuzz/artifacts -cf - . | tar -xf - -C "$src"
fi

if ! (cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" DEB_BUILD_PROFILES=nocheck dpkg-buildpackage -b -us -uc) >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log" >&2
  echo "dpkg-buildpackage failed" >&2
  exit 1
fi

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

arch=$(dpkg --print-architecture)
debian_version=$(dpkg-parsechangelog -l debian/changelog -S Version)
version=${debian_version%-*}
deb() { echo "$work/${1}_${debian_version}_${arch}.deb"; }

# What each package holds.
declare -A holds=(
  [qz7rv]="usr/bin/qz7rv usr/share/man/man1/qz7rv.1.gz usr/lib/systemd/user/qz7rv-recorder.service
    usr/share/doc/qz7rv/copyright usr/share/doc/qz7rv/changelog.Debian.gz usr/share/doc/qz7rv/README.md.gz
    usr/share/doc/qz7rv/examples/conf.ini"
  [qz7rv-decoder]="usr/bin/qz7rv-decoder usr/share/applications/qz7rv-decoder.desktop
    usr/share/mime/packages/qz7rv-decoder.xml usr/share/metainfo/qz7rv-decoder.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/qz7rv-decoder.svg usr/share/icons/hicolor/48x48/apps/qz7rv-decoder.png
    usr/share/icons/hicolor/256x256/apps/qz7rv-decoder.png usr/share/man/man1/qz7rv-decoder.1.gz
    usr/share/doc/qz7rv-decoder/copyright usr/share/doc/qz7rv-decoder/changelog.Debian.gz"
)
debs=()
for package in "${!holds[@]}"; do
  file=$(deb "$package")
  if [ ! -f "$file" ]; then
    fail "no $(basename "$file")"
    continue
  fi
  debs+=("$file")
  contents=$(dpkg-deb -c "$file")
  for f in ${holds[$package]}; do
    grep -q " \./$f\$" <<<"$contents" || fail "$package does not hold /$f"
  done
  # No one's user service is enabled by installing the package: no
  # maintainer script touches it.
  scripts=$(dpkg-deb --ctrl-tarfile "$file" | tar -xOf - --wildcards './post*' './pre*' 2>/dev/null || true)
  if grep -q systemd <<<"$scripts"; then fail "$package has maintainer scripts for the recorder's user service"; fi
done
for package in "${!holds[@]}"; do
  [ -f "$(deb "$package-dbgsym")" ] || fail "no debug symbols of $package"
done
# The station's package needs no desktop: Qt Core and Network only.
station_depends=$(dpkg-deb -f "$(deb qz7rv)" Depends)
if grep -qiE 'widgets|gui|printsupport|svg|qcustomplot|opengl|gtk' <<<"$station_depends"; then
  fail "qz7rv depends on a desktop library: $station_depends"
fi
grep -q "qz7rv (= $debian_version)" <<<"$(dpkg-deb -f "$(deb qz7rv-decoder)" Depends)" ||
  fail "qz7rv-decoder does not depend on qz7rv $debian_version"

# lintian: every tag shown; E, W and P fail.
if ! lintian --pedantic --info --fail-on error,warning,pedantic "${debs[@]}"; then
  fail "lintian reports errors, warnings or pedantic tags"
fi

# The metainfo as installed, and the version everywhere.
unpacked=$work/unpacked
for package in "${!holds[@]}"; do dpkg-deb -x "$(deb "$package")" "$unpacked"; done
metainfo=$unpacked/usr/share/metainfo/qz7rv-decoder.metainfo.xml
# appstreamcli: no error, and no warning but the one README.md explains
# (cid-desktopapp-is-not-rdns: the id is the desktop entry's name, as the
# project owns no domain to make a reverse domain name of).
validation=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1 || true)
echo "$validation"
unexplained=$(grep -E '^[EW]: ' <<<"$validation" | grep -v ' cid-desktopapp-is-not-rdns ' || true)
[ -z "$unexplained" ] || fail "appstreamcli validate: $unexplained"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo: no release $version"
for program in qz7rv qz7rv-decoder; do
  reported=$(QT_QPA_PLATFORM=offscreen "$unpacked/usr/bin/$program" --version 2>&1 || true)
  [ "$reported" = "$program $version" ] ||
    fail "the packaged $program says '$reported', the changelog '$debian_version'"
done

if [ -n "$out" ]; then
  mkdir -p "$out"
  cp "$work"/*.deb "$out"/
fi
if [ "$failures" -gt 0 ]; then exit 1; fi
echo "packages $debian_version built and checked: $(cd "$work" && echo *.deb)"
