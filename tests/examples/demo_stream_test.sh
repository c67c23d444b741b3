#!/usr/bin/env bash
# examples/demo_stream.m (the demo's stream step) against streamsim --echoes: the stream
# build's CIP and the map of the recording show every target at its range and Doppler.
. "$(dirname "$0")/example_test_common.sh" "$1"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/mex"
# demo_stream takes the module from BUILD/mex/stream and writes BUILD/demo: a tree of links.
ln -s "$build/mex/stream" "$out/mex/stream"
run_example "check_demo_stream('$out')" "$tools/streamsim --rate 2000 --echoes"
