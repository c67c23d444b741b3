#!/usr/bin/env bash
# The Example in each build's "help pulsetap" runs as written against its simulator.
. "$(dirname "$0")/example_test_common.sh" "$1"
skip_without_namespace "the packet build's example (multicast)"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
run_example "check_help_example('$build', 'packet')" "$tools/radarsim --rate 3000" || exit 1
# The stream example records into tempdir: Octave's tempdir is $TMPDIR.
TMPDIR=$out run_example "check_help_example('$build', 'stream')" "$tools/streamsim --rate 1000"
