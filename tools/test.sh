#!/usr/bin/env bash
# Builds palvorn and every test, and runs them; then the same for the
# Windows build (BUILD_DIR-windows, or build-windows) under Wine. BUILD_DIR
# and CMAKE_ARGS choose another build (CI uses them for the sanitizer build).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/packages.sh"
install_missing cmake make g++ libgtest-dev python3 python3-pyte faketime mandoc man-db dpkg-dev file \
  strace systemd bindfs lintian
# MinGW-w64 and Wine: the Win32 test host beside the Linux build, and the
# Windows build; their tests skip where these cannot be installed.
install_missing g++-mingw-w64-x86-64-posix wine64 wine googletest || true
# Samba and an SMB client (impacket): the tests beside a file server's
# node; they skip where these cannot be installed.
install_missing samba python3-impacket || true
# DOSBox: a DOS without SHARE beside palvorn; its test skips without it.
install_missing dosbox || true
build=${BUILD_DIR:-$top/build}
# shellcheck disable=SC2086
cmake -S "$top" -B "$build" -DPALVORN_TESTS=ON ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && ctest --output-on-failure -j "$(nproc)")

# The Windows build beside it (MinGW-w64, tests under Wine), when the cross
# compiler and Wine are there or can be installed. The sanitizers are for
# the Linux build only.
case " ${CMAKE_ARGS:-} " in *PALVORN_SANITIZE=ON*) exit 0 ;; esac
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null ||
   [ ! -d /usr/src/googletest ]; then
  echo "No MinGW-w64, Wine or GoogleTest sources: the Windows build is not tested." >&2
  exit 0
fi
windows="$build-windows"
# shellcheck disable=SC2086
cmake -S "$top" -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
  -DPALVORN_TESTS=ON -DPALVORN_LINUX="$build/palvorn" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$windows" -j "$(nproc)"
cd "$windows" && ctest --output-on-failure -j "$(nproc)"
