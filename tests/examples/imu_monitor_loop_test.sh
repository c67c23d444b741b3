#!/usr/bin/env bash
# examples/imu_monitor_loop.m against imusim at 100 Hz (navwatch listens on multicast only).
. "$(dirname "$0")/example_test_common.sh" "$1"
skip_without_namespace "navwatch"
run_example "check_imu_monitor_loop('$build')" "$tools/imusim --rate 100" || exit 1
# No unit at all: the loop's hint after a second of nothing.
run_example "check_imu_monitor_loop_quiet('$build')"
