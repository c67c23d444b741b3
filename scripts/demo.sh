#!/usr/bin/env bash
# The main job: the modules fed by our simulators (filled in as the modules land).
set -eu
cd "$(dirname "$0")/.."
echo "demo: the modules are built in build/mex; the simulator-driven run comes with the modules."
ls build/mex
