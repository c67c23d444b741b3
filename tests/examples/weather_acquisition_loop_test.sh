#!/usr/bin/env bash
# examples/weather_acquisition_loop.m against radarsim on 127.0.0.1.
. "$(dirname "$0")/example_test_common.sh" "$1"
run_example "check_weather_acquisition_loop('$build')" "$tools/radarsim --group 127.0.0.1 --rate 5000"
