#!/usr/bin/env bash
# help pulsetap / help navwatch show our help texts, and the modules still run as MEX files.
. "$(dirname "$0")/example_test_common.sh" "$1"
"$repo/scripts/octave-example.sh" "check_help_texts('$build')" "$here" "$repo/tests/octave_support"
