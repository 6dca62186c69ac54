#!/usr/bin/env bash
# Copies the sources into DIR (made here): the files as git sees them
# (tracked and new ones, nothing ignored such as build/), or the whole tree
# but build directories when this is no checkout. Run from the tree's top.
#   copy_sources.sh DIR
set -euo pipefail
mkdir "$1"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do if [ -e "$f" ]; then printf '%s\0' "$f"; fi; done |
    tar --null -T - -cf - | tar -xf - -C "$1"
else
  tar --exclude=./.git --exclude='./build*' --exclude='./obj-*' --exclude='./fuzz/corpus*' \
      --exclude=./fuzz/artifacts --exclude='./*.orig.tar.*' -cf - . | tar -xf - -C "$1"
fi
