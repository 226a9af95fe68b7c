#!/usr/bin/env bash
# Builds both Windows editions, nmguard-check and their tests with mingw-w64
# and runs them under Wine: the unit tests cross-built, the end-to-end
# suites from the drivers of a native build against each .exe.
#   tests/windows/run.sh [windows build dir (build-win)] [native build dir (build)]
# Needs g++-mingw-w64-x86-64-posix, wine, wine64 and googletest (sources in
# /usr/src/googletest).
set -euo pipefail
cd "$(dirname "$0")/../.."
win=${1:-build-win}
native=${2:-build}

cmake -S . -B "$native"
cmake --build "$native" -j2 --target nmguard_e2e nmguard_check_e2e nmguard_check_files_e2e
cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DBUILD_TESTING=ON \
  -DNMGUARD_E2E_DRIVER="$PWD/$native/tests/nmguard_e2e" \
  -DNMGUARD_CHECK_E2E_DRIVER="$PWD/$native/tests/nmguard_check_e2e" \
  -DNMGUARD_CHECK_FILES_DRIVER="$PWD/$native/tests/nmguard_check_files_e2e"

# One persistent server and a booted prefix before any .exe runs, test
# discovery included: otherwise Wine's background services keep the test's
# pipes open, each run takes seconds, and a reader waiting for the end of
# the output hangs.
export WINEPREFIX="$PWD/$win/wine-prefix" WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# Their exit statuses say little (the setup has ended non-zero once on a
# prefix that then ran every test): a prefix that really failed makes the
# tests fail, so a failure here is reported, not fatal.
wineboot -i </dev/null >/dev/null 2>&1 || echo "wineboot -i ended with status $?" >&2
# Wine hides Unix dot files; on Windows a leading dot is an ordinary name.
wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f </dev/null >/dev/null 2>&1 ||
  echo "setting ShowDotFiles ended with status $?" >&2

cmake --build "$win" -j2
# A test program that Wine fails to start ends at once with no output at
# all (seen once on a loaded machine); such a test is run a second time. A
# test that fails on its own fails both times.
ctest --test-dir "$win" --output-on-failure --repeat until-pass:2
