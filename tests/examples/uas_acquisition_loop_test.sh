#!/usr/bin/env bash
# examples/uas_acquisition_loop.m against radarsim, both ways the script listens: unicast on
# 127.0.0.1, and the radar's multicast group where a private network namespace keeps it here.
. "$(dirname "$0")/example_test_common.sh" "$1"
run_example "check_uas_acquisition_loop('$build', \"127.0.0.1\")" \
  "$tools/radarsim --group 127.0.0.1 --rate 5000" || exit 1
# The unicast half passed; without the multicast half the test as a whole is a skip.
skip_without_namespace "the multicast half"
run_example "check_uas_acquisition_loop('$build', '')" "$tools/radarsim --rate 5000"
