#!/usr/bin/env bash
# Runs one Octave test script: octave-test.sh OCTAVE_CLI BUILD_DIR SCRIPT.m
# The script sees build/mex, its own folder and tests/octave_support on the path, and
# BUILD_DIR and REPO_DIR in the environment. It fails by raising an error.
set -u
octave=$1 build=$2 script=$3
repo=$(cd "$(dirname "$0")/.." && pwd)
dir=$(cd "$(dirname "$script")" && pwd)
name=$(basename "$script" .m)
export BUILD_DIR=$build REPO_DIR=$repo
# Octave 7 ends every run with "error: ignoring const execution_exception& while preparing
# to exit" on standard error; it is Octave's own noise, so the exit status alone decides.
exec "$octave" -q --no-gui --no-window-system --norc --eval "
  addpath('$build/mex'); addpath('$dir'); addpath('$repo/tests/octave_support');
  try
    $name;
  catch err
    fprintf(2, 'FAILED: %s\n', err.message);
    for k = 1:numel(err.stack)
      fprintf(2, '  at %s line %d\n', err.stack(k).name, err.stack(k).line);
    end
    exit(1);
  end
  fprintf('PASSED: %s\n', '$name');
  exit(0);"
