#!/usr/bin/env bash
# Builds palvorn and every test, and runs them; then the same for the
# Windows builds under Wine (BUILD_DIR-windows for 64-bit Windows,
# BUILD_DIR-windows32 for 32-bit; build-windows, build-windows32). BUILD_DIR
# and CMAKE_ARGS choose another build (CI uses them for the sanitizer build).
# Every suite runs, whatever the one before it came to; the end lists each
# skipped test with its reason and sums up all suites in one line
# (tools/test_summary.py), and the exit code is 1 when a test failed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/packages.sh"
install_missing cmake make g++ libgtest-dev python3 python3-pyte faketime mandoc man-db dpkg-dev file \
  strace systemd bindfs lintian
# MinGW-w64 and Wine: the Win32 test host beside the Linux build, and the
# Windows build; their tests skip where these cannot be installed.
install_missing g++-mingw-w64-x86-64-posix wine64 wine googletest || true
# The 32-bit Windows build: its cross compiler, Wine's 32-bit loader, and
# gcc -m32 for the tests' clock of that loader.
install_missing g++-mingw-w64-i686-posix wine32:i386 gcc-multilib || true
# Samba and an SMB client (impacket): the tests beside a file server's
# node, which start a smbd of their own. Samba is a server that starts
# as it is installed and at every boot, so it is installed only when
# asked (PALVORN_TEST_SAMBA=1), with its servers left disabled and
# stopped; otherwise its tests skip and say why.
install_missing python3-impacket || true
if [ "${PALVORN_TEST_SAMBA:-}" = 1 ]; then
  install_stopped "smbd nmbd samba-ad-dc" samba || true
fi
# DOSBox: a DOS without SHARE beside palvorn; its test skips without it.
install_missing dosbox || true
# getfacl and getfattr: the replaced list keeps its ACL and extended
# attributes; those tests skip without them.
install_missing acl attr || true
build=${BUILD_DIR:-$top/build}
summary=()  # the summary's arguments: NAME=results.xml, or --not-run NAME=why

# One suite's tests, run through CTest in its build directory: its results
# (with the whole output of every test, where the skips give their
# reasons) go to ctest-results.xml there.
run_suite() {
  local name=$1 dir=$2
  rm -f "$dir/ctest-results.xml"
  (cd "$dir" && ctest --output-on-failure -j "$(nproc)" --output-junit ctest-results.xml \
    --test-output-size-passed 4000000 --test-output-size-failed 4000000) || true
  summary+=("$name=$dir/ctest-results.xml")
}
finish() {
  echo
  python3 "$top/tools/test_summary.py" "${summary[@]}"
  exit
}

# shellcheck disable=SC2086
cmake -S "$top" -B "$build" -DPALVORN_TESTS=ON ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"
run_suite Linux "$build"

# The Windows build beside it (MinGW-w64, tests under Wine), when the cross
# compiler and Wine are there or can be installed. The sanitizers are for
# the Linux build only.
case " ${CMAKE_ARGS:-} " in *PALVORN_SANITIZE=ON*) finish ;; esac
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null ||
   [ ! -d /usr/src/googletest ]; then
  summary+=(--not-run "Windows=no MinGW-w64, Wine or GoogleTest sources")
  finish
fi
# One Windows build: its directory and its toolchain file.
test_windows_build() {
  # shellcheck disable=SC2086
  cmake -S "$top" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/$3" \
    -DPALVORN_TESTS=ON -DPALVORN_LINUX="$build/palvorn" ${CMAKE_ARGS:-} >/dev/null
  cmake --build "$2" -j "$(nproc)"
  run_suite "$1" "$2"
}
test_windows_build "Windows 64-bit" "$build-windows" mingw-w64.cmake
if ! command -v i686-w64-mingw32-g++-posix >/dev/null || [ ! -x /usr/lib/wine/wine ] ||
   ! gcc -m32 -shared -x c -o /dev/null - </dev/null 2>/dev/null; then
  summary+=(--not-run "Windows 32-bit=no 32-bit MinGW-w64, Wine loader or gcc -m32")
  finish
fi
test_windows_build "Windows 32-bit" "$build-windows32" mingw-w64-i686.cmake
finish
