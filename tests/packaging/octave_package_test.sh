#!/usr/bin/env bash
# The Octave package: pkg install builds it from source into a private prefix (its own
# package lists; the user's and the system's lists are never touched), pkg load gives
# pulsetap (packet build) and navwatch, the stream build sits in the package's stream/
# folder, and pkg unload stops the modules. A machine without the build dependencies gets
# a message that names the Debian packages instead of a compiler error.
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
  touch "$cache/installed"
fi
dir=$cache/packages/pulsetap-$(basename "$tarball" .tar.gz | sed 's/^pulsetap-//')
load="pkg('local_list', '$cache/local_list'); pkg('global_list', '$cache/global_list'); pkg load pulsetap;"
check_modules "$dir" "$dir" "$dir/stream" "$load"

# The package's doc/ holds the pages of the install tree's doc folder (README.md, docs/), so
# the help texts' references hold in every installed form.
actual=$(cd "$dir/doc" && find . -type f | sed 's|^\./||' | sort)
expected=$(expected_tree_files | sed -n 's|^share/doc/pulsetap/||p' | grep -vx copyright)
[ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual"); fail "package doc/ differs"; }

# pkg unload takes the folder off the path and stops the listener START began (a plain
# rmpath would leave it running until clear).
"$repo/scripts/octave-example.sh" "$load
  before = proc_snapshot(); navwatch(1); started = proc_snapshot();
  pkg unload pulsetap; after = proc_snapshot();
  check(started.threads > before.threads, 'navwatch START began no listener thread');
  check(after.threads == before.threads, 'pkg unload left %d thread(s) running', after.threads - before.threads);
  check(exist('navwatch') == 0, 'navwatch is still on the path after pkg unload');" \
  "$repo/tests/octave_support" > "$scratch/unload.log" 2>&1 || { cat "$scratch/unload.log"; fail "pkg unload"; }

# Missing build dependencies: the probe stands in for a machine without one of them.
mkdir -p "$scratch/unpacked"
tar xzf "$tarball" -C "$scratch/unpacked"
src=$(echo "$scratch"/unpacked/pulsetap-*/src)
if make -C "$src" --jobs 4 REQUIRED_HEADERS="readerwriterqueue/no_such_header.h" > "$scratch/deps.log" 2>&1; then
  fail "the build went on without a header"
fi
for word in "missing build dependencies" "apt-get install" libreaderwriterqueue-dev libboost-thread-dev; do
  grep -q "$word" "$scratch/deps.log" || { cat "$scratch/deps.log"; fail "no '$word' in the message"; }
done
[ -z "$(find "$src" -name '*.o')" ] || fail "sources were compiled before the dependency check"
echo "PASSED: octave package $(basename "$tarball") in $cache"
