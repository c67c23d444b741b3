#!/usr/bin/env bash
# make install's tree: cmake --install into a fresh prefix lays out exactly the documented
# files, prints addpath lines that work, the modules run from there, the installed
# pulsetap-try runs the installed simulators against the installed modules, and
# make uninstall's script takes every file away again and every folder the install made,
# leaving the folders that were there before (empty or not).
. "$(dirname "$0")/packaging_test_common.sh" "$1"
prefix=$scratch/prefix
# cmake --install writes the lists of what it installed and of the folders it made into the
# build tree, where make uninstall reads them: keep a user's own lists as they were.
lists="install_manifest.txt install_folders.txt"
for l in $lists; do [ -f "$build/$l" ] && cp -p "$build/$l" "$scratch/user_$l"; done
restore_lists() {
  for l in $lists; do
    if [ -f "$scratch/user_$l" ]; then cp -p "$scratch/user_$l" "$build/$l"; else rm -f "$build/$l"; fi
  done
}
# A prefix with folders of its own: bin/ with a file in it, share/doc/ empty.
mkdir -p "$prefix/bin" "$prefix/share/doc"
echo mine > "$prefix/bin/users-own"
before=$(cd "$prefix" && find . -type d | sort)
rm -f "$build/install_folders.txt"  # this install's folders only
cmake --install "$build" --prefix "$prefix" > "$scratch/install.log" 2>&1 ||
  { restore_lists; cat "$scratch/install.log"; fail "cmake --install"; }
mv "$build/install_manifest.txt" "$scratch/manifest"
mv "$build/install_folders.txt" "$scratch/folders"
restore_lists

lib=$prefix/lib/pulsetap
actual=$(cd "$prefix" && find . -type f ! -name users-own | sed 's|^\./||' | sort)
expected=$(expected_tree_files)
[ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual"); fail "installed files differ"; }
cmp -s "$repo/mex/help/stream/pulsetap.m" "$lib/stream/pulsetap.m" || fail "stream help text"
check_docs "$prefix/share/doc/pulsetap"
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

# make uninstall: nothing of ours is left, neither the folders the install made (lib/,
# share/pulsetap/, ...), and the folders that were there before stay, the empty one too.
"$repo/scripts/uninstall.sh" "$scratch/manifest" "$scratch/folders" > "$scratch/uninstall.log" 2>&1 ||
  { cat "$scratch/uninstall.log"; fail "uninstall"; }
left=$(cd "$prefix" && find . -type f ! -name users-own)
[ -z "$left" ] || fail "files left after uninstall: $left"
after=$(cd "$prefix" && find . -type d | sort)
[ "$after" = "$before" ] || { diff <(echo "$before") <(echo "$after"); fail "the folders after uninstall are not those before install"; }
[ "$(cat "$prefix/bin/users-own")" = mine ] || fail "uninstall touched a file of the user's"
[ ! -e "$scratch/folders" ] || fail "the list of made folders outlived the folders: $(cat "$scratch/folders")"
echo "PASSED: install tree in $prefix"
