#!/usr/bin/env bash
# The documentation keeps one home for each fact:
# - every conf.ini key that the parser knows (src/config) is read by the fuzz
#   target's reference parser, is in the example data/conf.ini and is
#   described in qz7rv(1) (a tagged paragraph ".TP" /
#   ".TQ" then ".B KEY=..." or ".BI KEY=..."); qz7rv-decoder(1) and README.md
#   may name keys, but describe none and give no KEY=VALUE lines;
# - README's Layout names every folder of src/ with its layer, as
#   src/CMakeLists.txt adds them, and no folder that is gone;
# - README stays short: the reference is in the manual pages.
#   check_docs.sh SOURCE_DIR
set -euo pipefail
root=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

keys=$(grep -ohE 'key == "[A-Z_]+"' "$root"/src/config/*.cpp | sed 's/.*"\(.*\)"/\1/' | sort -u)
[ -n "$keys" ] || fail "no conf.ini key found in src/config/*.cpp (key == \"NAME\")"

# The keys a manual page describes: the first word of a tagged paragraph's tag.
described() {
  awk '/^\.T[PQ]/ { tag = 1; next }
       tag && /^\.BI? [A-Z_]+=/ { sub(/^\.BI? /, ""); sub(/=.*/, ""); print }
       { tag = 0 }' "$1" | sort -u
}
reference=$(described "$root/data/qz7rv.1")
window_page=$(described "$root/data/qz7rv-decoder.1")

for key in $keys; do
  grep -qE "^#?$key=" "$root/data/conf.ini" || fail "data/conf.ini has no line $key=... (nor #$key=...)"
  grep -qF "key == \"$key\"" "$root/fuzz/fuzz_config.cpp" || fail "fuzz/fuzz_config.cpp's reference does not read $key"
  grep -qx "$key" <<<"$reference" || fail "data/qz7rv.1 does not describe $key (.TP then .B $key=... or .BI $key=...)"
  grep -qx "$key" <<<"$window_page" &&
    fail "data/qz7rv-decoder.1 describes $key: qz7rv(1) is the one reference, name it only"
  for doc in data/qz7rv-decoder.1 README.md; do
    if found=$(grep -nE "^[[:space:]]*$key[[:space:]]*=" "$root/$doc"); then
      fail "$doc gives $key=... lines (line $(echo ${found%%:*})): examples of conf.ini belong in qz7rv(1) and data/conf.ini"
    fi
  done
done

# README's Layout: "    src/NAME/   what it holds   LAYER", in the order and
# with the layers of src/CMakeLists.txt.
declare -A in_layout
for folder in $(sed -n 's|^    src/\([^/ ]*\)/ .*|\1|p' "$root/README.md"); do in_layout[$folder]=1; done
while read -r folder kind; do
  line=$(grep -E "^    src/$folder/ " "$root/README.md" || true)
  if [ -z "$line" ]; then
    fail "README.md's Layout does not name src/$folder/"
    continue
  fi
  case $kind in
    plain) layer="plain C++" ;;
    core) layer="Qt Core, Network" ;;
    *) layer="Qt Widgets" ;;
  esac
  [[ $line == *"$layer" ]] || fail "README.md's Layout: src/$folder/ is '$layer': $line"
  unset "in_layout[$folder]"
done < <(awk '/^# Plain C\+\+/ { k = "plain" } /^# Qt Core and Qt Network/ { k = "core" } /^# Qt Widgets/ { k = "widgets" }
              match($0, /add_subdirectory\([^)]*\)/) { print substr($0, RSTART + 17, RLENGTH - 18), k }' \
              "$root/src/CMakeLists.txt")
for folder in "${!in_layout[@]}"; do
  fail "README.md's Layout names src/$folder/, which src/CMakeLists.txt does not add"
done

# About 150 lines: what it is, how to build and test, where to read on.
lines=$(wc -l <"$root/README.md")
[ "$lines" -le 180 ] || fail "README.md has $lines lines: move reference text to qz7rv(1), qz7rv-decoder(1), docs/ or debian/README.source"

[ "$failures" -eq 0 ] && echo "conf.ini keys: $(echo $keys); each in data/conf.ini and qz7rv(1) alone; README's Layout holds"
exit "$((failures > 0))"
