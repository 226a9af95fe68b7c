#!/bin/sh
# Checks that no folder of src/ includes a folder above it. From the bottom:
# rules, texts, scan, image; check and front on top, neither including the
# other. Usage: layers.sh SRC_DIR
set -eu
src="$1"
rank() {
  case "$1" in
    rules) echo 0 ;;
    texts) echo 1 ;;
    scan) echo 2 ;;
    image) echo 3 ;;
    check | front) echo 4 ;;
    *) echo 99 ;;
  esac
}
status=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  own=$(rank "$folder")
  if [ "$own" = 99 ]; then
    echo "layers: src/$folder has no place in the layers" >&2
    status=1
    continue
  fi
  for file in "$dir"*; do
    grep -o '^#include "[a-z_]*/' "$file" | sed 's/^#include "//; s/\/$//' | sort -u |
      while read -r used; do
        other=$(rank "$used")
        if [ "$used" != "$folder" ] && [ "$other" -ge "$own" ]; then
          echo "layers: src/$folder/$(basename "$file") includes $used/" >&2
          exit 1
        fi
      done || status=1
  done
done
exit "$status"
