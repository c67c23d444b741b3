#!/usr/bin/env bash
# The Octave package: pkg install builds it from source into a private prefix (its own
# package lists; the user's and the system's lists are never touched) and prints nothing
# but its NEWS line, pkg load gives pulsetap (packet build), navwatch and the examples,
# the stream build sits in the package's stream/ folder, pkg unload stops the modules and
# takes every folder of the package off the path, pkg test pulsetap passes, and demo
# pulsetap runs the stream build against streamsim. A machine without the build
# dependencies gets a message that names the Debian packages instead of a compiler error.
# octave_package_test.sh BUILD_DIR TARBALL
. "$(dirname "$0")/packaging_test_common.sh" "$1"
tarball=$2
octave=${OCTAVE_CLI:-octave-cli}

# The build from source is the slow part (about half a minute): it is kept, next to the
# tarball, for as long as the package's content and the Octave version stay the same.
key=$( { gzip -dc "$tarball"; "$octave" --version | head -n 1; } | sha256sum | cut -c1-16)
cache=$build/packaging-test/octave-pkg-$key
if [ ! -f "$cache/installed" ]; then
  rm -rf "$build"/packaging-test/octave-pkg-*
  mkdir -p "$cache"
  system_list=$("$octave" -q --norc --eval "disp(pkg('global_list'))" 2>/dev/null)
  before=$(sha256sum "$system_list" 2>/dev/null || true)
  # pkg install runs make with nproc("overridable") jobs, which OMP_NUM_THREADS caps.
  OMP_NUM_THREADS=${PKG_BUILD_JOBS:-4} "$repo/scripts/octave-example.sh" "
    pkg('prefix', '$cache/packages', '$cache/packages');
    pkg('local_list', '$cache/local_list'); pkg('global_list', '$cache/global_list');
    pkg('install', '-local', '$tarball');" > "$cache/install.log" 2>&1 ||
    { cat "$cache/install.log"; fail "pkg install"; }
  [ "$(sha256sum "$system_list" 2>/dev/null || true)" = "$before" ] || fail "pkg install changed $system_list"
  # What a user sees: the line about NEWS, and Octave's own noise at exit; no compiler output.
  said=$(grep -v -e "^For information about changes from previous versions of the pulsetap package" \
                 -e "^error: ignoring const execution_exception& while preparing to exit" "$cache/install.log" || true)
  [ -z "$said" ] || { cat "$cache/install.log"; fail "pkg install printed more than its NEWS line"; }
  touch "$cache/installed"
fi
dir=$cache/packages/pulsetap-$(basename "$tarball" .tar.gz | sed 's/^pulsetap-//')
load="pkg('local_list', '$cache/local_list'); pkg('global_list', '$cache/global_list'); pkg load pulsetap;"
check_modules "$dir" "$dir" "$dir/stream" "$load"

# The package's doc/ holds the pages of the install tree's doc folder (README.md and every
# page it links to), so the help texts' references and the pages' links hold in every
# installed form.
actual=$(cd "$dir/doc" && find . -type f | sed 's|^\./||' | sort)
expected=$(expected_tree_files | sed -n 's|^share/doc/pulsetap/||p' | grep -vx -e copyright)
[ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual"); fail "package doc/ differs"; }
check_docs "$dir/doc"

# pkg load brings the examples; pkg unload takes every folder of the package off the path
# (the stream folder the user added too) and stops the listener START began (a plain rmpath
# would leave it running until clear).
"$repo/scripts/octave-example.sh" "$load
  check(strcmp(which('read_recording'), '$dir/examples/read_recording.m'), 'read_recording: %s', which('read_recording'));
  addpath('$dir/stream'); clear pulsetap;
  before = proc_snapshot(); navwatch(1); started = proc_snapshot();
  pkg unload pulsetap; after = proc_snapshot();
  check(started.threads > before.threads, 'navwatch START began no listener thread');
  check(after.threads == before.threads, 'pkg unload left %d thread(s) running', after.threads - before.threads);
  check(exist('navwatch') == 0, 'navwatch is still on the path after pkg unload');
  left = strsplit(path(), pathsep()); left = left(strncmp(left, '$dir', numel('$dir')));
  check(isempty(left), 'on the path after pkg unload: %s', strjoin(left, ' '));" \
  "$repo/tests/octave_support" > "$scratch/unload.log" 2>&1 || { cat "$scratch/unload.log"; fail "pkg unload"; }

# pkg test pulsetap: the tests in the help texts, each file's in its own folder; no network
# beyond loopback. Every test block of the three help texts runs and passes (the modules
# print to the same output, so the summary is what can be read). Octave writes fntests.log
# into the working folder: the scratch folder here.
blocks=$(cat "$repo/mex/help/pulsetap.m" "$repo/mex/help/stream/pulsetap.m" "$repo/mex/help/navwatch.m" |
         grep -Ec '^%!(test|xtest|error|warning|assert|fail)')
(cd "$scratch" && "$repo/scripts/octave-example.sh" "$load pkg test pulsetap") > "$scratch/pkgtest.log" 2>&1 ||
  { cat "$scratch/pkgtest.log"; fail "pkg test pulsetap"; }
grep -Eq "^ +PASS +$blocks\$" "$scratch/pkgtest.log" && grep -Eq "^ +FAIL +0\$" "$scratch/pkgtest.log" ||
  { cat "$scratch/pkgtest.log"; fail "pkg test pulsetap: not all $blocks tests of the help texts passed"; }

# demo pulsetap: the stream build against streamsim (from this build's tools) on 127.0.0.1,
# with the path and working folder as they were afterwards and no streamsim left running.
PATH=$build/tools:$PATH "$repo/scripts/octave-example.sh" "$load
  p = path(); d = pwd(); demo pulsetap;
  check(strcmp(path(), p) && strcmp(pwd(), d), 'demo pulsetap changed the path or folder');" \
  "$repo/tests/octave_support" > "$scratch/demo.log" 2>&1 || { cat "$scratch/demo.log"; fail "demo pulsetap"; }
grep -Eq "^demo pulsetap: PRI status 1, CIP status 1 \(6672-by-160 int16\)" "$scratch/demo.log" ||
  { cat "$scratch/demo.log"; fail "demo pulsetap printed no delivered CIP"; }
if pgrep -f "$build/tools/streamsim .*--port 23266" > /dev/null; then fail "demo pulsetap left streamsim running"; fi
# Without streamsim on the PATH the demo says where the simulators come from.
PATH=/usr/bin:/bin "$repo/scripts/octave-example.sh" "$load demo pulsetap" > "$scratch/nosim.log" 2>&1 ||
  { cat "$scratch/nosim.log"; fail "demo pulsetap without streamsim"; }
grep -q "needs the simulator streamsim on the PATH" "$scratch/nosim.log" || { cat "$scratch/nosim.log"; fail "no word of streamsim"; }
grep -q "^License: MIT" "$dir/packinfo/DESCRIPTION" || fail "DESCRIPTION names no MIT licence"
cmp -s "$dir/packinfo/COPYING" "$repo/COPYING" || fail "the package's COPYING is not the repository's"

# Missing build dependencies: the probe stands in for a machine without one of them.
mkdir -p "$scratch/unpacked"
tar xzf "$tarball" -C "$scratch/unpacked"
src=$(echo "$scratch"/unpacked/pulsetap-*/src)
if make -C "$src" --jobs 4 REQUIRED_HEADERS="readerwriterqueue/no_such_header.h" > "$scratch/deps.log" 2>&1; then
  fail "the build went on without a header"
fi
for word in "missing build dependencies" "apt-get install" libreaderwriterqueue-dev libboost-date-time-dev; do
  grep -q "$word" "$scratch/deps.log" || { cat "$scratch/deps.log"; fail "no '$word' in the message"; }
done
[ -z "$(find "$src" -name '*.o')" ] || fail "sources were compiled before the dependency check"
echo "PASSED: octave package $(basename "$tarball") in $cache"
