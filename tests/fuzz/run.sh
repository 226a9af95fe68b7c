#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#
# Needs the Debian packages: clang libclang-rt-14-dev cmake make
#
# Usage: tests/fuzz/run.sh [build-dir]   (default: build-fuzz at the repo root)
# FUZZ_SECONDS sets each target's time (default 60).
#
# Each target starts from a copy of its seed corpus in a temporary directory,
# so a run never adds inputs to the repository. An input that breaks a target
# is saved as <build-dir>/fuzz-artifacts/<target>/crash-* and shown in hex;
# the script then exits non-zero.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
targets=(fuzz_name_check fuzz_level_parse fuzz_start_path fuzz_format_fixed fuzz_rename_plan
  fuzz_journal)

if ! command -v clang++ >/dev/null; then
  echo "clang++ not found: install clang libclang-rt-14-dev" >&2
  exit 2
fi

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build" -j2

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

failed=()
for target in "${targets[@]}"; do
  corpus="$work/$target"
  mkdir -p "$corpus"
  cp "$here/corpus/$target/"* "$corpus/"
  artifacts="$build/fuzz-artifacts/$target"
  rm -rf "$artifacts"
  mkdir -p "$artifacts"
  extra=()
  if [ -f "$here/${target#fuzz_}.dict" ]; then
    extra+=("-dict=$here/${target#fuzz_}.dict")
  fi
  log="$build/fuzz-logs/$target.log"
  mkdir -p "$(dirname "$log")"

  echo "== $target: ${seconds}s"
  rc=0
  "$build/$target" "${extra[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1 || rc=$?
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  if [ "$rc" -ne 0 ]; then
    failed+=("$target")
    echo "!! $target failed (exit $rc); the end of $log:"
    tail -n 40 "$log"
    for input in "$artifacts"/*; do
      [ -f "$input" ] || continue
      echo "input $input:"
      od -An -tx1 -v "$input"
    done
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing found failures in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing found nothing"
