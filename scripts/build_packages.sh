#!/usr/bin/env bash
# Builds the Debian source package and, from it, the binary packages, as the
# archive's build daemons would: the upstream tarball (scripts/make_orig.sh)
# and dpkg-source -b make the .dsc, which is unpacked into a directory of its
# own where dpkg-buildpackage builds the .deb files. All of it happens in a
# temporary directory (dpkg-buildpackage writes its results beside the source
# directory, and a checkout may sit beside read-only directories). Then it
# checks them: what each holds, lintian --pedantic on the source and binary
# packages with no E, W or P tag, appstreamcli on the metainfo, and one
# version in the changelog, the program's --version and the metainfo.
#   scripts/build_packages.sh [--autopkgtest] [OUTDIR]
# OUTDIR: where to keep the source and binary packages. --autopkgtest: then
# runs the tests of debian/tests on the packages in a throwaway Debian root
# (scripts/run_autopkgtest.sh).
# The tests are not built into the packages here (DEB_BUILD_OPTIONS=nocheck):
# test.sh has run them on build/ already.
set -euo pipefail
cd "$(dirname "$0")/.."
autopkgtest=0
if [ "${1:-}" = --autopkgtest ]; then autopkgtest=1; shift; fi
out=${1:-}
jobs=${QZ7RV_JOBS:-2}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/qz7rv

./scripts/copy_sources.sh "$src"

# The source package: the upstream tarball of the copy (no checkout, so all
# of its files but debian/), the .dsc and debian.tar.xz beside it.
build_failed() {
  tail -n 40 "$work/build.log" >&2
  echo "$1 failed" >&2
  exit 1
}
(cd "$src" && scripts/make_orig.sh "$work") >"$work/build.log" 2>&1 || build_failed "scripts/make_orig.sh"
(cd "$work" && dpkg-source -b qz7rv) >>"$work/build.log" 2>&1 || build_failed "dpkg-source -b"
debian_version=$(dpkg-parsechangelog -l debian/changelog -S Version)
version=${debian_version#*:}
version=${version%-*}
dsc=$work/qz7rv_${debian_version#*:}.dsc

# The binary packages, built from the unpacked .dsc alone.
binaries=$work/binaries
mkdir "$binaries"
dpkg-source -x "$dsc" "$binaries/qz7rv-$version" >>"$work/build.log" 2>&1 || build_failed "dpkg-source -x"
if ! (cd "$binaries/qz7rv-$version" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" DEB_BUILD_PROFILES=nocheck \
      dpkg-buildpackage -b -us -uc) >>"$work/build.log" 2>&1; then
  build_failed "dpkg-buildpackage"
fi

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The compiler, with Debian's flags (dpkg-buildflags), warns of nothing in the
# project's own code.
warnings=$(grep -E '\.(cpp|h):[0-9]+:[0-9]+: warning: ' "$work/build.log" | sort -u || true)
[ -z "$warnings" ] || fail "compiler warnings:
$warnings"

arch=$(dpkg --print-architecture)
deb() { echo "$binaries/${1}_${debian_version#*:}_${arch}.deb"; }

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

# lintian: every tag shown; E, W and P fail. Lintian of Debian 13 validates
# the metainfo (appstream-metadata-validation-failed) and fails on the one
# warning that the appstreamcli check below accepts and explains; that check
# fails on every other finding. Lintian of Debian 12 knows no such tag, so it
# cannot be overridden in the package.
suppress=()
if lintian-explain-tags appstream-metadata-validation-failed >/dev/null 2>&1; then
  suppress=(--suppress-tags appstream-metadata-validation-failed)
fi
if ! lintian --pedantic --info --fail-on error,warning,pedantic "${suppress[@]}" "$dsc" "${debs[@]}"; then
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

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "packages $debian_version built and checked: $(cd "$work" && echo *.dsc) $(cd "$binaries" && echo *.deb)"

if [ -n "$out" ]; then
  mkdir -p "$out"
  cp "$dsc" "$work"/qz7rv_"$version".orig.tar.xz "$work"/qz7rv_"${debian_version#*:}".debian.tar.* "$binaries"/*.deb "$out"/
fi
if [ "$autopkgtest" = 1 ]; then
  scripts/run_autopkgtest.sh "$dsc" "$binaries"
fi
