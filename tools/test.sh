#!/usr/bin/env bash
# Builds palvorn and every test, and runs them. BUILD_DIR and CMAKE_ARGS
# choose another build (CI uses them for the sanitizer build).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/packages.sh"
install_missing cmake make g++ libgtest-dev python3 python3-pyte faketime mandoc man-db dpkg-dev file \
  strace systemd bindfs
build=${BUILD_DIR:-$top/build}
# shellcheck disable=SC2086
cmake -S "$top" -B "$build" -DPALVORN_TESTS=ON ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build" && ctest --output-on-failure -j "$(nproc)"
