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

# The files of the install tree, relative to its prefix, sorted.
expected_tree_files() {
  {
    printf '%s\n' lib/pulsetap/navwatch$mex lib/pulsetap/navwatch.m \
      lib/pulsetap/packet/pulsetap$mex lib/pulsetap/packet/pulsetap.m \
      lib/pulsetap/stream/pulsetap$mex lib/pulsetap/stream/pulsetap.m \
      share/doc/pulsetap/README.md share/doc/pulsetap/copyright
    for f in "$repo"/examples/*.m; do echo "share/pulsetap/examples/$(basename "$f")"; done
    for f in "$repo"/docs/*.md "$repo"/docs/*.png; do echo "share/doc/pulsetap/docs/$(basename "$f")"; done
  } | sort
}
