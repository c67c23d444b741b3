# Sourced by the packaging tests: packaging_test_common.sh BUILD_DIR
# Sets build, repo, here and scratch (a folder removed on exit), and offers check_modules.
set -eu
build=$(cd "$1" && pwd)
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here=$repo/tests/packaging
mex=${MODULE_SUFFIX:-.mex}  # what the build names a module file
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pulsetap-packaging.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

# check_modules NAVWATCH_DIR PACKET_DIR STREAM_DIR [OCTAVE SETUP CODE]: runs
# check_installed_modules in octave-cli and checks what the modules printed.
check_modules() {
  local out=$scratch/modules.out
  "$repo/scripts/octave-example.sh" "${4:-} check_installed_modules('$1', '$2', '$3')" \
    "$here" "$repo/tests/octave_support" > "$out" 2>&1 || { cat "$out"; fail "modules of $2"; }
  [ "$(grep -c '^MEX: Debug #8$' "$out")" = 2 ] || { cat "$out"; fail "DEBUG lines missing"; }
  grep -q '^Stop$' "$out" || { cat "$out"; fail "navwatch STOP printed nothing"; }
}

# expected_tree_files [deb]: the files of the install tree, relative to its prefix, sorted;
# with "deb", as the Debian package holds them (a compressed changelog besides).
expected_tree_files() {
  local docs="" d
  for d in README.md NEWS COPYING bench/FINDINGS.md bench/RESULTS.md matlabhost/README.md; do
    docs="$docs share/doc/pulsetap/$d"
  done
  [ "${1:-}" = deb ] && docs="$docs share/doc/pulsetap/changelog.gz"
  {
    printf '%s\n' lib/pulsetap/navwatch$mex lib/pulsetap/navwatch.m \
      lib/pulsetap/packet/pulsetap$mex lib/pulsetap/packet/pulsetap.m \
      lib/pulsetap/stream/pulsetap$mex lib/pulsetap/stream/pulsetap.m \
      bin/radarsim bin/imusim bin/streamsim bin/streamreplay bin/pulsetap-try \
      share/pulsetap/scripts/run-isolated.sh share/pulsetap/scripts/with-simulators.sh \
      $docs share/doc/pulsetap/copyright
    for f in "$repo"/examples/*.m; do echo "share/pulsetap/examples/$(basename "$f")"; done
    for f in "$repo"/docs/*.md "$repo"/docs/*.png; do echo "share/doc/pulsetap/docs/$(basename "$f")"; done
  } | sort
}

# check_docs DOC_FOLDER: every relative link of the installed pages (README.md, docs/,
# bench/, matlabhost/) names a file inside DOC_FOLDER, with its anchor.
check_docs() {
  python3 "$repo/tests/docs/check_links.py" "$1" > "$scratch/links.out" 2>&1 ||
    { cat "$scratch/links.out"; fail "links of the installed documentation in $1"; }
  grep -q '^check_links: [1-9][0-9]* links in [1-9][0-9]* pages resolve$' "$scratch/links.out" ||
    { cat "$scratch/links.out"; fail "no installed page checked in $1"; }
}

# check_try PREFIX: the installed pulsetap-try runs the installed streamsim in its private
# namespace, and the installed stream build takes a PRI and a CIP from it there.
check_try() {
  local prefix=$1 out=$scratch/try.out port=23265
  "$prefix/bin/pulsetap-try" --stream="--rate 2000 --port $port" -- \
    "$repo/scripts/octave-example.sh" "
      addpath('$prefix/lib/pulsetap/stream'); check(exist('pulsetap') == 3, 'no stream build');
      pulsetap(6, '127.0.0.1', $port); pulsetap(1);
      [s, pri] = pulsetap(2, zeros(6672, 1)); [t, cip] = pulsetap(3, zeros(6672, 160, 'int16'));
      pulsetap(0);
      check(s == 1 && t == 1, 'PRI status %d, CIP status %d', s, t);
      check(strcmp(fileparts(which('pulsetap')), '$prefix/lib/pulsetap/stream'), 'not the installed module');" \
    "$repo/tests/octave_support" > "$out" 2>&1 || { cat "$out"; fail "pulsetap-try with the installed modules"; }
  grep -q "^try: running $prefix/bin/streamsim" "$out" || { cat "$out"; fail "pulsetap-try ran no installed streamsim"; }
  grep -qF "addpath('$prefix/lib/pulsetap')" "$out" || { cat "$out"; fail "pulsetap-try printed no addpath line for $prefix"; }
}
