#!/usr/bin/env bash
# make fuzz: builds every libFuzzer target in build-fuzz (clang, -DFUZZ=ON) and runs each
# for FUZZ_SECONDS (default 60) over a temporary copy of its corpus in fuzz/corpus/. A
# target that sends or joins multicast runs inside scripts/run-isolated.sh; an in-process
# one runs as it is. Prints one line per target; fails if any target found a fault.
#   FUZZ_SECONDS=600 make fuzz      longer runs
#   FUZZ_BUILD_DIR, FUZZ_AREAS      another tree, or fewer areas (e.g. "navwatch;fuzz")
set -eu
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
dir=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=${JOBS:-$(nproc)}
areas=()
[ -n "${FUZZ_AREAS:-}" ] && areas=(-DAREAS="$FUZZ_AREAS")

mkdir -p "$dir"
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON "${areas[@]}" \
  > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$jobs" --target fuzz_targets > "$dir.build.log" 2>&1 || { cat "$dir.build.log"; exit 1; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=0 count=0
for manifest in "$dir"/fuzz/*.target; do
  [ -e "$manifest" ] || continue
  IFS=$'\t' read -r name binary corpus isolated < "$manifest"
  runner=()
  [ "$isolated" = 1 ] && runner=(scripts/run-isolated.sh)
  count=$((count + 1))
  "${runner[@]}" scripts/run-fuzz-target.sh "$binary" "$corpus" "$seconds" 2> "$dir/fuzz/$name.log" ||
    { failed=$((failed + 1)); echo "  report: $dir/fuzz/$name.log"; }
done
[ "$count" -gt 0 ] || { echo "fuzz: no fuzz targets were built"; exit 1; }
echo "fuzz: $count targets, $((count - failed)) clean, $failed failed (${seconds} s each)"
[ "$failed" = 0 ]
