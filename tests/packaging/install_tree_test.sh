#!/usr/bin/env bash
# make install's tree: cmake --install into a fresh prefix lays out exactly the documented
# files, prints addpath lines that work, and the modules run from there.
. "$(dirname "$0")/packaging_test_common.sh" "$1"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" > "$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "cmake --install"; }

lib=$prefix/lib/pulsetap
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
expected=$(expected_tree_files)
[ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual"); fail "installed files differ"; }
cmp -s "$repo/mex/help/stream/pulsetap.m" "$lib/stream/pulsetap.m" || fail "stream help text"

# The printed lines, pasted as they are: the first pair gives navwatch and the packet build.
lines=$(grep "^  addpath('$prefix" "$scratch/install.log") || { cat "$scratch/install.log"; fail "no addpath lines"; }
first=$(echo "$lines" | head -n 1 | sed "s/%.*//")  # without its comment
case "$first" in *"$lib/packet"*) ;; *) fail "first addpath line is not the packet build's: $first" ;; esac
echo "$lines" | grep -q "$lib/stream" || fail "no addpath line for the stream build"
check_modules "$lib" "$lib/packet" "$lib/stream" "$first"
echo "PASSED: install tree in $prefix"
