#!/usr/bin/env bash
# Takes data/screenshots/qz7rv-decoder.png, the picture of the window in the
# AppStream metainfo, from the program in build/ under Xvfb: a made-up pass
# of 160 frames loaded, EPS Temp charted as a line, frame 8 shown.
# Needs xvfb, xdotool and imagemagick (import); python3 writes the pass.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$PWD/build/qz7rv-decoder
out=$PWD/data/screenshots/qz7rv-decoder.png
# A short fixed path: the status line shows where the pass was loaded from.
work=/tmp/qz7rv-passes
rm -rf "$work"
mkdir "$work"
trap 'rm -rf "$work"' EXIT

# Telemetry frames every 15 s, each after a time-stamp frame (command 9,
# milliseconds since 1970 UTC), as the program's capture files hold them.
python3 - "$work/pass-2026-12-11.kss" <<'EOF'
import math, struct, sys
def address(call):
    return bytes(ord(c) << 1 for c in call.ljust(6)) + b'\x60'
def kiss(frame):
    return b'\xc0' + frame.replace(b'\xdb', b'\xdb\xdd').replace(b'\xc0', b'\xdb\xdc') + b'\xc0'
out = b''
for i in range(160):
    phase = i / 160 * 2 * math.pi
    values = [2, round(7400 + 180 * math.sin(phase * 1.5) - i * 0.8), round(-300 + 220 * math.sin(phase * 3)),
              round(12.5 + 6 * math.sin(phase), 1), round(-4 + 9 * math.sin(phase - 0.6), 1),
              [1, 2, 2, 3, 3, 3, 2][(i // 24) % 7], 1, round(math.cos(2 * phase), 2), round(math.sin(2 * phase), 2),
              round(0.2 * math.sin(phase), 2), round(0.4 * math.sin(2 * phase), 2),
              round(-0.3 * math.cos(2 * phase), 2), round(0.02 * math.sin(phase), 2)]
    text = ' '.join(str(v) for v in values).ljust(69, '\n').encode()
    stamp = bytes([9]) + struct.pack('>Q', 1797001200000 + i * 15000)
    frame = b'\x00' + address('KBZ') + address('QZ7RV') + b'\x03\xf0>' + text
    out += kiss(stamp) + kiss(frame)
open(sys.argv[1], 'wb').write(out)
EOF

cat >"$work/shoot.sh" <<EOF
#!/usr/bin/env bash
set -euo pipefail
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CONFIG_DIRS=$work/none
cd "$work"
"$program" pass-2026-12-11.kss &
pid=\$!
for _ in \$(seq 50); do
  wid=\$(xdotool search --name 'QZ7RV Telemetry Decoder' 2>/dev/null | head -1 || true)
  [ -n "\$wid" ] && break
  sleep 0.2
done
sleep 2
# EPS Temp, the chart as a line ("B" off), seven pages on with the scroller.
xdotool mousemove --window "\$wid" 15 113 click 1
sleep 0.5
xdotool mousemove --window "\$wid" 670 441 click 1
xdotool mousemove --window "\$wid" 680 478
for _ in \$(seq 7); do xdotool click 1; sleep 0.1; done
xdotool mousemove 0 0
sleep 1
import -window "\$wid" "$out"
kill \$pid
EOF
chmod +x "$work/shoot.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" "$work/shoot.sh"
echo "$out: $(identify -format '%wx%h' "$out")"
