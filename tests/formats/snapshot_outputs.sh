#!/usr/bin/env bash
# Writes what nmguard-check prints for every selection of formats, as text,
# with --all, as JSON and with --fix, for each tree, into OUT: one file per
# run, its standard output, standard error and exit status. Two snapshots
# of the same trees, taken before and after a change that should change no
# output, are then compared with `diff -r`.
#   tests/formats/snapshot_outputs.sh PROGRAM OUT TREE...
set -euo pipefail
program=$1
out=$2
shift 2
formats=(iso9660-1 iso9660-2 iso9660-3 joliet joliet-long rockridge udf)
mkdir -p "$out"
for tree in "$@"; do
  name=$(basename "$tree")
  for mask in $(seq 1 127); do
    selection=()
    for i in "${!formats[@]}"; do
      if (((mask >> i) & 1)); then selection+=("${formats[$i]}"); fi
    done
    list=$(IFS=,; echo "${selection[*]}")
    for mode in text all json fix; do
      args=(--format "$list")
      case $mode in
        all) args+=(--all) ;;
        json) args+=(--json) ;;
        fix) args+=(--fix) ;;
        text) ;;
      esac
      file="$out/$name.$list.$mode"
      status=0
      "$program" "${args[@]}" "$tree" >"$file.out" 2>"$file.err" || status=$?
      echo "$status" >"$file.status"
    done
  done
done
