#!/usr/bin/env bash
# Time NmGuard against `du -sb --apparent-size` on generated trees, in the
# cases the targets name, and measure its peak memory.
#
#   bench/run.sh [small|large|both]      (default: both)
#
# Cases, each a ratio of medians of paired runs against du on the same tree:
#   warm-l4    level 4, both streams to pipes, warm cache
#   file-l1    level 1 (most names fail), both streams to a file, warm cache
#   cold-l4    level 4, page cache dropped before every run (root only;
#              skipped otherwise)
#   one-cpu    level 4, program and du pinned to one processor (taskset -c 0)
# and the peak resident memory at level 1.
#
# Environment:
#   NMGUARD_BENCH_DIR   where the trees live   (default: /tmp/nmguard-bench)
#   NMGUARD_BUILD_DIR   cmake build directory  (default: build, in the repo root)
#   BENCH_WARMUP        warm-up runs per command (default: 3)
#   BENCH_RUNS          timed runs per command   (default: 10)
#   BENCH_COLD_RUNS     timed runs per command in the cold case (default: 3)
#   BENCH_CASES         the cases to run (default: all four)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
trees_dir=${NMGUARD_BENCH_DIR:-/tmp/nmguard-bench}
build_dir=${NMGUARD_BUILD_DIR:-build}
warmup=${BENCH_WARMUP:-3}
runs=${BENCH_RUNS:-10}
cold_runs=${BENCH_COLD_RUNS:-3}
cases=(${BENCH_CASES:-warm-l4 file-l1 cold-l4 one-cpu})

# Targets on the large tree; shown beside the figures for every tree.
declare -A target=([warm-l4]=0.55 [file-l1]=0.60 [cold-l4]=0.60 [one-cpu]=1.10)
max_rss_kib=6144

case "${1:-both}" in
  small) sizes=(small) ;;
  large) sizes=(large) ;;
  both) sizes=(small large) ;;
  *) echo "usage: $0 [small|large|both]" >&2; exit 2 ;;
esac

# Relative to where the script was started, not to the repo root it moves to.
mkdir -p "$trees_dir"
trees_dir=$(cd "$trees_dir" && pwd)

# --- tools --------------------------------------------------------------
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
[[ -x /usr/bin/time ]] || missing+=(time)
command -v python3 >/dev/null || missing+=(python3)
command -v taskset >/dev/null || missing+=(util-linux)
command -v cmake >/dev/null || missing+=(cmake)
if ((${#missing[@]})); then
  echo "== installing ${missing[*]}"
  apt-get update
  apt-get install -y "${missing[@]}"
fi

# --- build --------------------------------------------------------------
# The README's own command; a build without a build type is optimised by
# the project itself, so no flags are added here.
echo "== building NmGuard in $build_dir"
cd "$root"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake -S . -B "$build_dir" && cmake --build "$build_dir"
bin=$(cd "$build_dir" && pwd)/de/NmGuard
[[ -x $bin ]] || { echo "no binary at $bin" >&2; exit 1; }

# --- trees --------------------------------------------------------------
for size in "${sizes[@]}"; do
  echo "== tree: $size"
  python3 "$here/make_tree.py" "$trees_dir/$size" "$size"
done

# hyperfine -N splits its command lines like a POSIX shell does.
shq() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

peak_rss_kib() {  # peak_rss_kib OUTFILE CMD... : runs CMD, prints its peak RSS in KiB
  local out=$1
  shift
  /usr/bin/time -v -o "$out" "$@" >/dev/null 2>&1 || true
  awk -F': *' '/Maximum resident set size/ {print $2}' "$out"
}

show_report() {  # the default build writes code page 850 with CR LF; show it as UTF-8
  if iconv -f UTF-8 -t UTF-8 "$1" >/dev/null 2>&1 ||
    ! iconv -f CP850 -t UTF-8 "$1" >/dev/null 2>&1; then
    cat "$1"
  else
    iconv -f CP850 -t UTF-8 "$1"
  fi | tr -d '\r' | sed 's/^/    /'
}

# ratio_line JSON TARGET: the medians and their ratio from a hyperfine export.
ratio_line() {
  python3 - "$1" "$2" <<'EOF2'
import json, sys
res = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ng, du = res["NmGuard"], res["du"]
median = ng["median"] / du["median"]
verdict = "within" if median <= float(sys.argv[2]) else "over"
print(f"NmGuard median {ng['median']*1000:.0f} ms, du median {du['median']*1000:.0f} ms; "
      f"ratio {median:.3f} (of means {ng['mean'] / du['mean']:.3f}), {verdict} target {sys.argv[2]}")
EOF2
}

summary=()
for size in "${sizes[@]}"; do
  tree=$trees_dir/$size
  echo
  echo "== $size tree: $tree"

  # One plain run first: reports the exit status and catches a crash before
  # timing.
  rc=0
  "$bin" "$tree" 1 /s >"$tmp/out" 2>"$tmp/err" || rc=$?
  if ((rc > 128)); then
    echo "NmGuard died with signal $((rc - 128))" >&2
    exit 1
  fi
  echo "NmGuard level 1: exit status $rc, $(wc -l <"$tmp/err") lines on stderr; report:"
  show_report "$tmp/out"

  for case_name in "${cases[@]}"; do
    level=4
    prefix=()
    extra=(--warmup "$warmup" --runs "$runs" --output=pipe)
    case $case_name in
      warm-l4) ;;
      file-l1)
        level=1
        extra=(--warmup "$warmup" --runs "$runs" "--output=$tmp/streams")
        ;;
      cold-l4)
        if [[ $(id -u) -ne 0 ]]; then
          echo "-- $case_name: skipped (dropping the page cache needs root)"
          continue
        fi
        extra=(--warmup 0 --runs "$cold_runs" --output=pipe
          --prepare "sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'")
        ;;
      one-cpu) prefix=(taskset -c 0) ;;
      *) echo "unknown case $case_name" >&2; exit 2 ;;
    esac
    pre=""
    ((${#prefix[@]})) && pre="${prefix[*]} "
    echo "-- $case_name: level $level"
    # Paired: hyperfine runs the two commands' timed runs one after the other.
    hyperfine -N -i "${extra[@]}" --export-json "$tmp/$size-$case_name.json" \
      -n NmGuard "$pre$(shq "$bin") $(shq "$tree") $level /s" \
      -n du "${pre}du -sb --apparent-size $(shq "$tree")" >/dev/null
    line=$(ratio_line "$tmp/$size-$case_name.json" "${target[$case_name]}")
    echo "$line"
    summary+=("$size $case_name: $line")
  done

  ng_rss=$(peak_rss_kib "$tmp/time-ng" "$bin" "$tree" 1 /s)
  du_rss=$(peak_rss_kib "$tmp/time-du" du -sb --apparent-size "$tree")
  verdict=over
  ((ng_rss <= max_rss_kib)) && verdict=within
  rss_line=$(awk -v n="$ng_rss" -v d="$du_rss" -v v="$verdict" -v m="$max_rss_kib" 'BEGIN {
    printf "peak RSS: NmGuard %d KiB (%.2f MiB), du %d KiB (%.2f MiB); %s target %.0f MiB",
      n, n / 1024, d, d / 1024, v, m / 1024 }')
  echo "$rss_line"
  summary+=("$size: $rss_line")
done

echo
echo "== summary ($(nproc) processors online)"
printf '%s\n' "${summary[@]}"

# --- nmguard-check ----------------------------------------------------------
# Its own script, on the large tree only; run with NMGUARD_SKIP_CHECK=1 to
# leave it out.
if [[ -z ${NMGUARD_SKIP_CHECK:-} ]]; then
  echo
  echo "== nmguard-check against NmGuard at level 4"
  NMGUARD_BENCH_DIR=$trees_dir NMGUARD_BUILD_DIR=$build_dir "$here/check.sh" large
fi
# --- end nmguard-check ------------------------------------------------------
