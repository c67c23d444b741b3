#!/usr/bin/env bash
# Runs one Octave test script: octave-test.sh OCTAVE_CLI BUILD_DIR SCRIPT.m
# The script sees build/mex, its own folder and tests/octave_support on the path, and
# BUILD_DIR and REPO_DIR in the environment. It fails by raising an error. The sanitizer
# trees' tests set SANITIZER_RUNTIME, and octave-example.sh preloads that runtime.
set -u
octave=$1 build=$2 script=$3
repo=$(cd "$(dirname "$0")/.." && pwd)
dir=$(cd "$(dirname "$script")" && pwd)
name=$(basename "$script" .m)
export BUILD_DIR=$build REPO_DIR=$repo OCTAVE_CLI=$octave
exec "$repo/scripts/octave-example.sh" "$name; fprintf('PASSED: %s\n', '$name')" \
     "$build/mex" "$dir" "$repo/tests/octave_support"
