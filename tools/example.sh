#!/usr/bin/env bash
# Builds palvorn and runs it on the example host in examples/host, which
# then holds the master list MASTER.LST.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/packages.sh"
install_missing cmake make g++
cmake -S "$top" -B "$top/build-example" -DPALVORN_TESTS=OFF >/dev/null
cmake --build "$top/build-example" -j "$(nproc)" --target palvorn >/dev/null
cd "$top/examples/host"
"$top/build-example/palvorn" "$@"
echo "Master list written to examples/host/MASTER.LST (or the name given)." >&2
