#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan), seeds their
# corpora and runs all five at once, each in one process, for SECONDS.
# Prints each target's executions; fails when any target found a fault,
# and shows the failing check by running the saved input again.
#   fuzz/run.sh SECONDS        (BUILD_DIR picks the build, build-fuzz by default)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: run.sh SECONDS}
build=$(realpath -m "${BUILD_DIR:-$top/build-fuzz}")
targets=(config area_record list_scan text_to_int names)

cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DPALVORN_TESTS=OFF \
  -DPALVORN_FUZZ=ON -DPALVORN_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/%/_fuzz}" >/dev/null

work=$build/fuzz-run
rm -rf "$work/seeds" "$work/artifacts"
mkdir -p "$work/artifacts"
bash "$top/fuzz/seed_corpus.sh" "$work/seeds"

# The longest input of each target: 150 area lines and some long ones;
# FAREA.DAT of up to 51 records; a list past the 64 KiB read-ahead; a
# name as long as a record's field.
declare -A max_len=([config]=8192 [area_record]=65536 [list_scan]=140000 [text_to_int]=512
                    [names]=300)
# The list scan writes the console (standard error) for every input.
declare -A quiet=([config]=0 [area_record]=0 [list_scan]=3 [text_to_int]=0 [names]=0)

declare -A pid
for t in "${targets[@]}"; do
  mkdir -p "$work/corpus/$t"
  "$build/fuzz/${t}_fuzz" "$work/corpus/$t" "$work/seeds/$t" \
    -max_total_time="$seconds" -timeout=10 -max_len="${max_len[$t]}" \
    -close_fd_mask="${quiet[$t]}" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$t-" >"$work/$t.log" 2>&1 &
  pid[$t]=$!
done

failed=0
for t in "${targets[@]}"; do
  if wait "${pid[$t]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")
    echo "$t: clean, $runs executions in ${seconds} s"
  else
    failed=1
    echo "$t: FAILED (log: $work/$t.log)"
    grep -E 'ERROR|SUMMARY|FUZZ CHECK' "$work/$t.log" | head -5
    for artifact in "$work/artifacts/$t-"*; do
      [ -e "$artifact" ] || continue
      echo "--- again on $artifact:"
      "$build/fuzz/${t}_fuzz" "$artifact" 2>&1 | grep -v '^Now processing' | tail -25 || true
    done
  fi
done
exit "$failed"
