#!/bin/sh
# Checks that no folder of src/ includes a folder above it. From the bottom:
# rules, texts, scan, image; check and front on top, neither including the
# other. Within check the stages stack the same way: engine, verdict,
# mending, report, and the command's own files (options, run) on top; the
# mending never reads the report. Usage: layers.sh SRC_DIR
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
# The stage of a path below check/: "engine/..." or a file of its own.
stage() {
  case "$1" in
    engine/*) echo 0 ;;
    verdict/*) echo 1 ;;
    mending/*) echo 2 ;;
    report/*) echo 3 ;;
    */*) echo 99 ;;
    *) echo 4 ;;
  esac
}
status=0
# Prints each "folder/name." or "folder/stage/" that a file includes.
included() {
  grep -o '^#include "[a-z_]*/[a-z_0-9]*[/.]' "$1" | sed 's/^#include "//' | sort -u
}
for file in $(find "$src" -name '*.h' -o -name '*.cc' | sort); do
  relative=${file#"$src"/}
  folder=${relative%%/*}
  own=$(rank "$folder")
  if [ "$own" = 99 ]; then
    echo "layers: src/$relative has no place in the layers" >&2
    status=1
    continue
  fi
  ownStage=
  if [ "$folder" = check ]; then
    rest=${relative#check/}
    ownStage=$(stage "$rest")
    if [ "$ownStage" = 99 ]; then
      echo "layers: src/$relative has no place among the stages of check" >&2
      status=1
      continue
    fi
  fi
  for used in $(included "$file"); do
    usedFolder=${used%%/*}
    other=$(rank "$usedFolder")
    if [ "$usedFolder" != "$folder" ] && [ "$other" -ge "$own" ]; then
      echo "layers: src/$relative includes $usedFolder/" >&2
      status=1
    fi
    if [ "$usedFolder" = check ] && [ -n "$ownStage" ]; then
      usedStage=$(stage "${used#check/}")
      if [ "$usedStage" -gt "$ownStage" ] || { [ "$usedStage" = 4 ] && [ "$ownStage" != 4 ]; }; then
        echo "layers: src/$relative includes ${used%.}" >&2
        status=1
      fi
    fi
  done
done
exit "$status"
