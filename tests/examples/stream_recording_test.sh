#!/usr/bin/env bash
# examples/stream_recording.m against streamsim, then examples/read_recording.m on the file.
. "$(dirname "$0")/example_test_common.sh" "$1"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
run_example "check_stream_recording('$build', '$data')" "$tools/streamsim --rate 2000"
