#!/usr/bin/env bash
# make install's tree: cmake --install into a fresh prefix lays out exactly the documented
# files, prints addpath lines that work, the modules run from there, the installed
# pulsetap-try runs the installed simulators against the installed modules, and
# make uninstall's script takes every file and folder of ours away again.
. "$(dirname "$0")/packaging_test_common.sh" "$1"
prefix=$scratch/prefix
# cmake --install writes the list of what it installed into the build tree, where make
# uninstall reads it: keep a user's own list as it was.
manifest=$build/install_manifest.txt
[ -f "$manifest" ] && cp -p "$manifest" "$scratch/user_manifest"
restore_manifest() {
  if [ -f "$scratch/user_manifest" ]; then cp -p "$scratch/user_manifest" "$manifest"; else rm -f "$manifest"; fi
}
cmake --install "$build" --prefix "$prefix" > "$scratch/install.log" 2>&1 ||
  { restore_manifest; cat "$scratch/install.log"; fail "cmake --install"; }
mv "$manifest" "$scratch/manifest"
restore_manifest

lib=$prefix/lib/pulsetap
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
expected=$(expected_tree_files)
[ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual"); fail "installed files differ"; }
cmp -s "$repo/mex/help/stream/pulsetap.m" "$lib/stream/pulsetap.m" || fail "stream help text"
for program in radarsim imusim streamsim streamreplay pulsetap-try; do
  "$prefix/bin/$program" --help > /dev/null 2>&1 || fail "$program --help from the install tree"
done

# The printed lines, pasted as they are: the first pair gives navwatch and the packet build.
lines=$(grep "^  addpath('$prefix" "$scratch/install.log") || { cat "$scratch/install.log"; fail "no addpath lines"; }
first=$(echo "$lines" | head -n 1 | sed "s/%.*//")  # without its comment
case "$first" in *"$lib/packet"*) ;; *) fail "first addpath line is not the packet build's: $first" ;; esac
echo "$lines" | grep -q "$lib/stream" || fail "no addpath line for the stream build"
grep -q "$prefix/bin/pulsetap-try" "$scratch/install.log" || { cat "$scratch/install.log"; fail "no word of pulsetap-try"; }
check_modules "$lib" "$lib/packet" "$lib/stream" "$first"
check_try "$prefix"

# make uninstall: nothing of ours is left, and the folders others share (bin/, lib/) stay.
"$repo/scripts/uninstall.sh" "$scratch/manifest" > "$scratch/uninstall.log" 2>&1 ||
  { cat "$scratch/uninstall.log"; fail "uninstall"; }
left=$(cd "$prefix" && find . -type f -o -type d -name pulsetap)
[ -z "$left" ] || fail "left after uninstall: $left"
[ -d "$prefix/bin" ] && [ -d "$prefix/lib" ] || fail "uninstall removed folders that are not its own"
echo "PASSED: install tree in $prefix"
