#!/usr/bin/env bash
# examples/live_view.m, headless, for a few CIPs against radarsim's echoes; checks the frame
# it saves.
. "$(dirname "$0")/example_test_common.sh" "$1"
skip_without_namespace "live_view"
"$tools/radarsim" --help | grep -q -- '--echoes' || { echo "SKIPPED: radarsim has no --echoes"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
run_example "check_live_view('$build', '$out')" "$tools/radarsim --rate 3000 --echoes"
