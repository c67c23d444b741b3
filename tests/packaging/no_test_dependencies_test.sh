#!/usr/bin/env bash
# A tree configured with -DBUILD_TESTING=OFF looks for no test dependency, builds and
# installs the documented tree, and its modules run. Proof that nothing was looked for:
# GoogleTest, GoogleMock and Google Benchmark are found only through poisoned find modules
# and package configurations that stop the configure, which the same configure with the
# tests on does run into.
# no_test_dependencies_test.sh BUILD_DIR   (BUILD_DIR: the tree this test belongs to)
. "$(dirname "$0")/packaging_test_common.sh" "$1"
poison=$scratch/poison
mkdir -p "$poison"
for name in GTest GMock benchmark; do
  for file in "Find$name.cmake" "${name}Config.cmake"; do
    echo "message(FATAL_ERROR \"$name was looked for\")" > "$poison/$file"
  done
done
hide=(-DCMAKE_MODULE_PATH="$poison" -DGTest_DIR="$poison" -DGMock_DIR="$poison" -Dbenchmark_DIR="$poison")

# The poison works: with the tests on, the configure runs into it.
if cmake -S "$repo" -B "$scratch/with-tests" -DBUILD_TESTING=ON "${hide[@]}" > "$scratch/with-tests.log" 2>&1; then
  fail "a configure with the tests on ignored the poisoned GTest"
fi
grep -q "GTest was looked for" "$scratch/with-tests.log" || { cat "$scratch/with-tests.log"; fail "no poison hit"; }

tree=$scratch/tree
cmake -S "$repo" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${hide[@]}" > "$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; fail "configure with BUILD_TESTING=OFF"; }
cmake --build "$tree" -j "${BUILD_JOBS:-4}" > "$scratch/build.log" 2>&1 || { tail -n 40 "$scratch/build.log"; fail "build"; }
ctest --test-dir "$tree" -N | grep -q "^Total Tests: 0$" || fail "a tree without tests has tests"
[ -z "$(cd "$tree" && find . -name '*_tests' -type f)" ] || fail "test programs were built"
cmake --install "$tree" --prefix "$scratch/prefix" > "$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "install"; }
actual=$(cd "$scratch/prefix" && find . -type f | sed 's|^\./||' | sort)
expected=$(expected_tree_files)
[ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual"); fail "installed files differ"; }
lib=$scratch/prefix/lib/pulsetap
check_modules "$lib" "$lib/packet" "$lib/stream"
echo "PASSED: built and installed with BUILD_TESTING=OFF, no test dependency looked for"
