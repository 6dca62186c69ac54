#!/usr/bin/env bash
# The station's program loads no desktop library: a recorder installs and
# starts without Qt Widgets, Gui, PrintSupport, Svg or QCustomPlot.
#   check_links.sh PROGRAM
set -euo pipefail
libraries=$(ldd "$1")
if desktop=$(grep -E 'libQt6(Widgets|Gui|PrintSupport|Svg|OpenGL)|[Qq][Cc]ustom[Pp]lot|libGL[.X]|libEGL|libX11|libxcb' <<<"$libraries"); then
  echo "$1 loads desktop libraries:"
  echo "$desktop"
  exit 1
fi
echo "$1 loads $(wc -l <<<"$libraries") libraries, none of the desktop's"
