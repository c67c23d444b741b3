#!/usr/bin/env bash
# examples/demo_main.m with small counts against radarsim (with echoes where it has them)
# and imusim, into a folder of its own.
. "$(dirname "$0")/example_test_common.sh" "$1"
skip_without_namespace "demo_main (navwatch)"
echoes=""
"$tools/radarsim" --help | grep -q -- '--echoes' && echoes="--echoes"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/mex"
# demo_main takes the modules from BUILD/mex and writes BUILD/demo: give it a tree of links.
ln -s "$build/mex/packet" "$out/mex/packet"
ln -s "$build/mex/navwatch.mex" "$out/mex/navwatch.mex"
run_example "check_demo_main('$out', '$echoes')" "$tools/radarsim --rate 3000 $echoes" "$tools/imusim --rate 100"
