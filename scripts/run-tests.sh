#!/usr/bin/env bash
# Builds and runs every test: the normal build (with the Octave modules and their
# scripts), then AddressSanitizer with UndefinedBehaviorSanitizer, then ThreadSanitizer
# (both with the Octave modules and their scripts too), then the libFuzzer targets briefly, each in its own build tree, all inside a private
# network namespace. Where no namespace can be made the run stops at once; ALLOW_SKIPS=1
# runs it anyway (multicast tests then skip). Ends with the number of skipped tests and
# fails when any test skipped without ALLOW_SKIPS=1: a skip is never a pass.
set -eu -o pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
isolated="scripts/run-isolated.sh --require"
skipped_total=0
skipped_names=()
# Sleep-bound tests (each START/STOP waits by design) run side by side beyond the cores.
test_jobs=$(( jobs * 2 > 8 ? jobs * 2 : 8 ))

build() {  # build DIR [cmake options]
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON "$@" > "$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
}

# run_ctest DIR [ctest options]: ctest inside the namespace, its output kept in DIR/ctest.log;
# counts the tests ctest reports as skipped.
run_ctest() {
  local dir=$1; shift
  $isolated ctest --test-dir "$dir" --output-on-failure "$@" 2>&1 | tee "$dir/ctest.log"
  local names
  names=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$dir/ctest.log")
  if [ -n "$names" ]; then
    while IFS= read -r name; do skipped_names+=("$dir: $name"); done <<< "$names"
    skipped_total=$(( skipped_total + $(printf '%s\n' "$names" | wc -l) ))
  fi
}

# Stop before building anything when the tests could not run isolated.
$isolated true

mkdir -p build
build build
run_ctest build -j "$test_jobs"

if [ "${SKIP_SANITIZERS:-0}" != 1 ]; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
  # The sanitizer trees also run the Octave scripts and examples against their modules, in
  # octave-cli with the sanitizer's runtime preloaded (scripts/octave-example.sh).
  build build-asan -DSANITIZE=address
  run_ctest build-asan -j "$test_jobs" -L 'unit|octave'
  # clang for ThreadSanitizer: the queue library annotates its fences for TSan only where
  # the compiler has __has_feature (g++ 12 does not), and TSan cannot see plain fences.
  CC=clang CXX=clang++ build build-tsan -DSANITIZE=thread
  run_ctest build-tsan -j "$test_jobs" -L 'unit|octave'
  # libFuzzer targets (clang, ASan and UBSan), each run briefly over its corpus in fuzz/corpus;
  # only the fuzz targets are built in this tree. make fuzz runs them for longer.
  mkdir -p build-fuzz
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DFUZZ=ON \
    > build-fuzz.configure.log 2>&1 || { cat build-fuzz.configure.log; exit 1; }
  cmake --build build-fuzz -j "$jobs" --target fuzz_targets
  run_ctest build-fuzz -j "$test_jobs" -L fuzz
fi

echo "make test: $skipped_total tests skipped"
if [ "$skipped_total" -gt 0 ]; then
  printf '  skipped: %s\n' "${skipped_names[@]}"
  if [ "${ALLOW_SKIPS:-0}" != 1 ]; then
    echo "make test: FAILED: tests skipped (set ALLOW_SKIPS=1 to accept a run with skips)" >&2
    exit 1
  fi
fi
