#!/usr/bin/env bash
# Starts the recorder's user service as a station would, in a booted
# systemd-nspawn container: mmdebstrap makes a minbase Debian root with systemd
# and the qz7rv package installed, a user there has a conf.ini naming a KISS
# server of the container (perl on 127.0.0.1:8001, sending a small recording),
# the service enabled and lingering on, so that their service manager starts
# it at boot. A service of the container waits for the capture file, then
# writes the unit's state, its log, the capture decoded and
# `systemd-analyze --user security` into a directory shared with this script
# and powers the container off. The check passes when the service runs and
# its capture decodes to the recording's table. Nothing is kept. Needs root,
# systemd-nspawn (systemd-container), the network and about 300 MB; about
# 2 minutes on a busy 2-core machine, most of it making the root.
#   scripts/check_unit_in_nspawn.sh DEBDIR [RELEASE]
# DEBDIR holds qz7rv_*.deb (scripts/build_packages.sh DEBDIR); RELEASE:
# bookworm unless given.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 DEBDIR [RELEASE]" >&2
  exit 2
fi
debdir=$(realpath "$1")
release=${2:-bookworm}
if [ "$(id -u)" -ne 0 ]; then exec sudo "$0" "$debdir" "$release"; fi
debs=("$debdir"/qz7rv_*.deb)
[ -f "${debs[0]}" ] || { echo "no qz7rv_*.deb in $debdir" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
report=$work/report
mkdir "$report"
. debian/tests/fixture.sh
write_pass "$work/pass.kss"
expected_table >"$work/expected.csv"
started=$SECONDS

if ! mmdebstrap --variant=minbase --mode=root --include=systemd,systemd-sysv,dbus-user-session,libpam-systemd \
     --customize-hook="copy-in ${debs[0]} $work/pass.kss /srv" \
     --customize-hook='chroot "$1" sh -c "apt-get install --yes --quiet --no-install-recommends /srv/qz7rv_*.deb"' \
     "$release" "$root" >"$work/mmdebstrap.log" 2>&1; then
  tail -n 20 "$work/mmdebstrap.log" >&2
  echo "mmdebstrap $release failed" >&2
  exit 1
fi
made=$SECONDS

# The KISS server: sends the recording to each client and keeps the
# connection open until the client closes it.
cat >"$root/srv/kiss-server.pl" <<'EOF'
use IO::Socket::INET;
my $server = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 8001, Listen => 5, ReuseAddr => 1)
  or die "listen: $!\n";
open(my $in, "<:raw", "/srv/pass.kss") or die; local $/; my $bytes = <$in>; close $in;
while (my $client = $server->accept) {
  print $client $bytes; $client->flush;
  sysread($client, my $ignored, 1);
  close $client;
}
EOF
cat >"$root/etc/systemd/system/kiss-server.service" <<'EOF'
[Unit]
Description=KISS server sending a small recording
[Service]
ExecStart=/usr/bin/perl /srv/kiss-server.pl
[Install]
WantedBy=multi-user.target
EOF
# The report: written once the capture file is there (or after 90 s), then
# the container powers off.
cat >"$root/srv/report.sh" <<'EOF'
#!/bin/bash
exec >/report/out.txt 2>&1
uid=$(id -u station)
as_station() { runuser -u station -- env XDG_RUNTIME_DIR=/run/user/$uid "$@"; }
captures=/home/station/.local/share/qz7rv-decoder
for _ in $(seq 90); do
  ls "$captures"/*.kss >/dev/null 2>&1 && break
  sleep 1
done
sleep 2
echo "virtualization: $(systemd-detect-virt); systemd $(systemctl --version | sed -n '1s/^systemd \([0-9]*\).*/\1/p')"
echo "state: $(as_station systemctl --user show --value -p ActiveState -p SubState qz7rv-recorder.service | paste -sd ' ')"
as_station systemctl --user --no-pager --lines=20 status qz7rv-recorder.service
cat "$captures"/*.kss | qz7rv --csv -o /report/capture.csv -
as_station systemd-analyze --user security --no-pager qz7rv-recorder.service | tail -n 1
sync
systemctl poweroff
EOF
chmod 0755 "$root/srv/report.sh"
cat >"$root/etc/systemd/system/report.service" <<'EOF'
[Unit]
Description=Reports on the recorder's service
After=kiss-server.service user@1000.service
[Service]
Type=oneshot
ExecStart=/srv/report.sh
[Install]
WantedBy=multi-user.target
EOF
chroot "$root" systemctl --quiet enable kiss-server.service report.service
# The station's user: the service enabled as `systemctl --user enable`
# would, and lingering on (`loginctl enable-linger`), so that it starts at
# boot without a login.
chroot "$root" useradd --create-home --uid 1000 station
mkdir -p "$root/var/lib/systemd/linger" && touch "$root/var/lib/systemd/linger/station"
chroot "$root" runuser -u station -- env HOME=/home/station sh -c '
  mkdir -p ~/.config/qz7rv-decoder ~/.config/systemd/user/default.target.wants &&
  printf "TCP_SERVER=127.0.0.1\nTCP_PORT=8001\n" >~/.config/qz7rv-decoder/conf.ini &&
  ln -s /usr/lib/systemd/user/qz7rv-recorder.service ~/.config/systemd/user/default.target.wants/'

# Without a system bus on this machine nspawn cannot register with machined
# nor ask for a scope of its own: --register=no --keep-unit.
status=0
timeout 300 systemd-nspawn --quiet --register=no --keep-unit --boot --console=pipe \
  --directory="$root" --bind="$report:/report" >"$work/nspawn.log" 2>&1 || status=$?
cat "$report/out.txt" 2>/dev/null || { tail -n 40 "$work/nspawn.log"; echo "the container wrote no report" >&2; }
echo "systemd-nspawn ended with status $status: root made in $((made - started)) s, booted and checked in $((SECONDS - made)) s"
failures=0
grep -q '^state: active running' "$report/out.txt" 2>/dev/null || { echo "FAIL: the recorder's service is not running" >&2; failures=1; }
cmp -s "$work/expected.csv" "$report/capture.csv" || { echo "FAIL: the service's capture does not decode to the recording's table" >&2; failures=1; }
if [ "$failures" -ne 0 ]; then exit 1; fi
echo "the recorder's user service runs in a systemd-nspawn container of Debian $release"
