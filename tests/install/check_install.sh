#!/usr/bin/env bash
# Installs the build into a temporary prefix, as a user without root would,
# and checks what lands there: every file in its place, the desktop entry, the
# AppStream metainfo and the manual page accepted by their tools, the
# recorder's service starting the installed program where systemd --user finds
# it, the version the program reports, and a build tree left as it was.
#   check_install.sh CMAKE BUILD_DIR VERSION
set -euo pipefail
cmake=$1 build=$2 version=$3

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

# Every directory of the build tree, and every file with its size and time
# of change, but CMake's own record of what it installed and what tests
# running beside this one write (their home, ctest's logs).
build_tree_state() {
  find "$build" \( -path "$build/Testing" -o -path "$build/tests/home" \) -prune -o ! -name install_manifest.txt \
    \( -type d -printf '%p/\n' -o -printf '%p %s %C@\n' \) | sort
}
before=$(build_tree_state)
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
after=$(build_tree_state)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ "$before" = "$after" ] || fail "the install changed the build tree: $(diff <(echo "$before") <(echo "$after") | head -5)"

# A user who may read the build tree but not write it installs it all the
# same, with exit status 0 (CMake's list of installed files is left out then).
# Tried as nobody when the tests run as root and nobody can read the tree.
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && as_nobody test -r "$build/cmake_install.cmake"; then
  chown 65534:65534 "$prefix"
  said=$(as_nobody "$cmake" --install "$build" --prefix "$prefix/by-nobody" 2>&1) ||
    fail "cmake --install by a user who cannot write the build tree: $(tail -n 3 <<<"$said")"
  [ -x "$prefix/by-nobody/bin/qz7rv" ] || fail "cmake --install by nobody: bin/qz7rv is not installed"
  rm -rf "$prefix/by-nobody"
  chown 0:0 "$prefix"
fi

files=(
  bin/qz7rv
  bin/qz7rv-decoder
  share/applications/qz7rv-decoder.desktop
  share/mime/packages/qz7rv-decoder.xml
  share/icons/hicolor/scalable/apps/qz7rv-decoder.svg
  share/icons/hicolor/48x48/apps/qz7rv-decoder.png
  share/icons/hicolor/256x256/apps/qz7rv-decoder.png
  share/man/man1/qz7rv-decoder.1.gz
  share/man/man1/qz7rv.1.gz
  share/metainfo/qz7rv-decoder.metainfo.xml
  share/systemd/user/qz7rv-recorder.service
  share/doc/qz7rv/README.md
  share/doc/qz7rv/LICENSE
  share/doc/qz7rv/examples/conf.ini
)
for f in "${files[@]}"; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
# Both installed programs report the project's version.
for program in qz7rv qz7rv-decoder; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
  reported=$("$prefix/bin/$program" --version 2>&1 || true)
  [ "$reported" = "$program $version" ] || fail "$program --version says '$reported', not '$program $version'"
done

# An installed program takes no conf.ini from beside itself (only one in its
# build tree does): with a server named there and none in the user's or the
# system's place, the recorder finds no server.
printf 'TCP_SERVER=127.0.0.1\nTCP_PORT=9\n' >"$prefix/bin/conf.ini"
said=$(XDG_CONFIG_HOME=$prefix/no-config XDG_CONFIG_DIRS=$prefix/no-config-dirs \
       timeout 20 "$prefix/bin/qz7rv" --record 2>&1 >/dev/null) && status=0 || status=$?
[ "$status" = 2 ] && grep -q 'no TCP server configured' <<<"$said" ||
  fail "installed qz7rv --record read conf.ini beside it: exit $status, $said"
rm -f "$prefix/bin/conf.ini"

# Each PNG is as large as the directory it lies in says (width and height are
# bytes 16 to 23 of the file, in the IHDR chunk).
for size in 48 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/qz7rv-decoder.png
  [ -f "$png" ] || continue
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print ($3 * 256 + $4) "x" ($7 * 256 + $8) }')
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
done

# The desktop entry starts the installed program, names the installed icon and
# offers it the MIME type that the package declares.
desktop=$prefix/share/applications/qz7rv-decoder.desktop
if [ -f "$desktop" ]; then
  grep -qx 'Exec=qz7rv-decoder %F' "$desktop" || fail "desktop entry: Exec is not 'qz7rv-decoder %F'"
  grep -qx 'Icon=qz7rv-decoder' "$desktop" || fail "desktop entry: Icon is not qz7rv-decoder"
  grep -q '^Categories=.*HamRadio;' "$desktop" || fail "desktop entry: no HamRadio category"
  mime_type=$(sed -n 's/^MimeType=\([^;]*\);.*/\1/p' "$desktop")
  grep -q "type=\"$mime_type\"" "$prefix/share/mime/packages/qz7rv-decoder.xml" ||
    fail "desktop entry: MIME type '$mime_type' is not declared"
  if command -v desktop-file-validate >/dev/null; then
    problems=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $problems"
    [ -z "$problems" ] || fail "desktop-file-validate: $problems"
  else
    echo "note: desktop-file-validate is not installed; the desktop entry was not validated"
  fi
fi

# The MIME database built from the package's file maps *.kss to that type.
if command -v update-mime-database >/dev/null; then
  update-mime-database "$prefix/share/mime" >/dev/null 2>&1 || fail "update-mime-database rejects the MIME file"
  grep -q ":$mime_type:\*\.kss" "$prefix/share/mime/globs2" 2>/dev/null || fail "*.kss is not mapped to $mime_type"
fi

# The manual pages render without a single warning and have their sections:
# qz7rv(1) is the reference for the command line and conf.ini, and
# qz7rv-decoder(1) points to it.
if command -v man >/dev/null; then
  for name in qz7rv qz7rv-decoder; do
    page=$prefix/share/man/man1/$name.1.gz
    warnings=$(MANROFFSEQ='' MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $name failed: $warnings"
    [ -z "$warnings" ] || fail "man -l $name warns: $warnings"
    text=$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
    for heading in NAME SYNOPSIS OPTIONS CONFIGURATION FILES "EXIT STATUS" EXAMPLES; do
      grep -qx "$heading" <<<"$text" || fail "manual page $name: no section $heading"
    done
    case $name in
      qz7rv) words=(--csv -o --server-log --record --server --submit IMAGE_PATH SCREENSHOT TCP_SERVER TCP_PORT
                    CAPTURE_PATH CAPTURE=NO TCP_RECONNECT=NO SIDS_URL SUBMIT=NO
                    'systemctl --user enable --now qz7rv-recorder.service') ;;
      *) words=(--csv -o --server-log --record --server 'qz7rv(1)' 'TCP client') ;;
    esac
    for word in "${words[@]}"; do
      grep -qF -- "$word" <<<"$text" || fail "manual page $name: '$word' is not mentioned"
    done
  done
else
  fail "man is not installed (scripts/deps.sh installs man-db)"
fi

# The recorder's service starts the program of this prefix and restarts it on
# failure; systemd accepts the unit (when systemd-analyze is there).
service=$prefix/share/systemd/user/qz7rv-recorder.service
if [ -f "$service" ]; then
  grep -qx "ExecStart=$prefix/bin/qz7rv --record" "$service" || fail "service: $(grep ExecStart "$service")"
  grep -qx 'Restart=on-failure' "$service" || fail "service: no Restart=on-failure"
  if command -v systemd-analyze >/dev/null; then
    problems=$(systemd-analyze verify --man=no "$service" 2>&1 | grep -v 'Failed to .*bus\|/sys/fs/cgroup' || true)
    [ -z "$problems" ] || fail "systemd-analyze verify: $problems"
  fi
fi

# The metainfo names the desktop entry, the MIME type and this version.
metainfo=$prefix/share/metainfo/qz7rv-decoder.metainfo.xml
if [ -f "$metainfo" ]; then
  grep -q '<launchable type="desktop-id">qz7rv-decoder.desktop</launchable>' "$metainfo" ||
    fail "metainfo: does not launch qz7rv-decoder.desktop"
  grep -q "<mediatype>$mime_type</mediatype>" "$metainfo" || fail "metainfo: does not provide $mime_type"
  grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" "$metainfo" ||
    fail "metainfo: no release $version with its date"
fi

[ "$failures" -eq 0 ] && echo "all installed files are in place"
exit "$((failures > 0))"
