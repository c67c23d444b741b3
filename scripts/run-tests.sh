#!/usr/bin/env bash
# Builds and runs every test: the normal build (with the Octave modules and their
# scripts), then AddressSanitizer with UndefinedBehaviorSanitizer, then ThreadSanitizer,
# then the libFuzzer targets briefly, each in its own build tree, all inside a private
# network namespace.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
isolated=scripts/run-isolated.sh
# Sleep-bound tests (each START/STOP waits by design) run side by side beyond the cores.
test_jobs=$(( jobs * 2 > 8 ? jobs * 2 : 8 ))

build() {  # build DIR [cmake options]
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > "$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
}

mkdir -p build
build build
"$isolated" ctest --test-dir build --output-on-failure -j "$test_jobs"

if [ "${SKIP_SANITIZERS:-0}" != 1 ]; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
  build build-asan -DSANITIZE=address
  "$isolated" ctest --test-dir build-asan --output-on-failure -j "$test_jobs" -L unit
  # clang for ThreadSanitizer: the queue library annotates its fences for TSan only where
  # the compiler has __has_feature (g++ 12 does not), and TSan cannot see plain fences.
  CC=clang CXX=clang++ build build-tsan -DSANITIZE=thread
  "$isolated" ctest --test-dir build-tsan --output-on-failure -j "$test_jobs" -L unit
  # libFuzzer targets (clang, ASan and UBSan), each run briefly over its corpus in fuzz/corpus;
  # only the fuzz targets are built in this tree. make fuzz runs them for longer.
  mkdir -p build-fuzz
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON \
    > build-fuzz.configure.log 2>&1 || { cat build-fuzz.configure.log; exit 1; }
  cmake --build build-fuzz -j "$jobs" --target fuzz_targets
  "$isolated" ctest --test-dir build-fuzz --output-on-failure -j "$test_jobs" -L fuzz
fi
