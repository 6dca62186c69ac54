#!/usr/bin/env bash
# Each folder of src/ includes only folders added before it in
# src/CMakeLists.txt, and a plain C++ folder includes no Qt header, a Qt Core
# and Network folder no Qt Widgets or Gui header.
#   check_layers.sh SOURCE_DIR
set -euo pipefail
src=$1/src
order=($(sed -n 's/^ *add_subdirectory(\([^)]*\)).*/\1/p' "$src/CMakeLists.txt"))
failures=0
for ((i = 0; i < ${#order[@]}; i++)); do
  folder=${order[$i]}
  allowed=" ${order[*]:0:$((i + 1))} "
  kind=$(awk -v f="$folder" '
    /^# Plain C\+\+/ { k = "plain" } /^# Qt Core and Qt Network/ { k = "core" } /^# Qt Widgets/ { k = "widgets" }
    $0 ~ "add_subdirectory\\(" f "\\)" { print k }' "$src/CMakeLists.txt")
  while IFS= read -r line; do
    file=${line%%:*}
    included=$(sed -n 's/.*#include *"\([^/"]*\)\/.*/\1/p' <<<"$line")
    if [ -n "$included" ] && [ -d "$src/$included" ] && [[ $allowed != *" $included "* ]]; then
      echo "$file includes $included/, which comes after $folder/"
      failures=$((failures + 1))
    fi
  done < <(grep -H '#include "' "$src/$folder"/*.h "$src/$folder"/*.cpp 2>/dev/null || true)
  case $kind in
    plain) pattern='#include <(Q[A-Za-z]|qcustomplot)' ;;
    core) pattern='#include <(QWidget|QApplication|QGuiApplication|QMainWindow|QLabel|QPainter|QImage|QFont|QColor|QIcon|QPixmap|qcustomplot)' ;;
    *) pattern='' ;;
  esac
  if [ -n "$pattern" ] && grep -HE "$pattern" "$src/$folder"/*.h "$src/$folder"/*.cpp 2>/dev/null; then
    echo "$folder/ ($kind) includes a header it may not use"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "every folder of src/ includes only the folders and libraries it may use"
exit "$((failures > 0))"
