#!/usr/bin/env bash
# Time NmGuard against `du -sb --apparent-size` on generated trees and
# measure its peak memory.
#
#   bench/run.sh [small|large|both]      (default: both)
#
# Environment:
#   NMGUARD_BENCH_DIR   where the trees live   (default: /tmp/nmguard-bench)
#   NMGUARD_BUILD_DIR   cmake build directory  (default: build, in the repo root)
#   BENCH_WARMUP        warm-up runs per command (default: 3)
#   BENCH_RUNS          timed runs per command   (default: 10)
#   BENCH_LEVEL         NmGuard's test level     (default: 1, where most names
#                       fail and each failing name is one write to stderr)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
trees_dir=${NMGUARD_BENCH_DIR:-/tmp/nmguard-bench}
build_dir=${NMGUARD_BUILD_DIR:-build}
warmup=${BENCH_WARMUP:-3}
runs=${BENCH_RUNS:-10}
level=${BENCH_LEVEL:-1}

# Targets on the large tree; shown beside the figures for every tree.
max_ratio=1.05
max_rss_kib=4096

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

summary=()
for size in "${sizes[@]}"; do
  tree=$trees_dir/$size
  echo
  echo "== $size tree: $tree, level $level"

  # One plain run first: reports the exit status (invalid names may make it
  # non-zero, which is not an error here) and catches a crash before timing.
  rc=0
  "$bin" "$tree" "$level" /s >"$tmp/out" 2>"$tmp/err" || rc=$?
  if ((rc > 128)); then
    echo "NmGuard died with signal $((rc - 128))" >&2
    exit 1
  fi
  echo "NmGuard exit status $rc, $(wc -l <"$tmp/err") lines on stderr; report:"
  show_report "$tmp/out"

  # Warm cache: both commands walk the same inodes, and the warm-up runs
  # leave the dentry and inode caches hot before anything is timed.
  hyperfine -N -i --warmup "$warmup" --runs "$runs" --output=null \
    --export-json "$tmp/$size.json" \
    -n NmGuard "$(shq "$bin") $(shq "$tree") $level /s" \
    -n du "du -sb --apparent-size $(shq "$tree")"

  ratio_line=$(python3 - "$tmp/$size.json" "$max_ratio" <<'EOF'
import json, sys
res = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ng, du = res["NmGuard"], res["du"]
mean = ng["mean"] / du["mean"]
median = ng["median"] / du["median"]
verdict = "within" if mean <= float(sys.argv[2]) else "over"
print(f"NmGuard {ng['mean']*1000:.0f} ms (median {ng['median']*1000:.0f}), "
      f"du {du['mean']*1000:.0f} ms (median {du['median']*1000:.0f}); "
      f"ratio NmGuard/du {mean:.3f} (median {median:.3f}), {verdict} target {sys.argv[2]}")
EOF
  )
  echo "$ratio_line"

  ng_rss=$(peak_rss_kib "$tmp/time-ng" "$bin" "$tree" "$level" /s)
  du_rss=$(peak_rss_kib "$tmp/time-du" du -sb --apparent-size "$tree")
  verdict=over
  ((ng_rss <= max_rss_kib)) && verdict=within
  rss_line=$(awk -v n="$ng_rss" -v d="$du_rss" -v v="$verdict" -v m="$max_rss_kib" 'BEGIN {
    printf "peak RSS: NmGuard %d KiB (%.2f MiB), du %d KiB (%.2f MiB); %s target %.0f MiB",
      n, n / 1024, d, d / 1024, v, m / 1024 }')
  echo "$rss_line"
  summary+=("$size: $ratio_line" "$size: $rss_line")
done

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
