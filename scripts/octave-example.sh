#!/usr/bin/env bash
# octave-example.sh 'CALL' [FOLDER...]
# Runs one MATLAB-language call in octave-cli (or $OCTAVE_CLI) with examples/ (and each FOLDER)
# on the path,
# e.g. octave-example.sh "demo_main('build')". An error raised by the call fails the run
# (exit 1) with its message and where it came from.
set -u
repo=$(cd "$(dirname "$0")/.." && pwd)
call=$1; shift
paths="addpath('$repo/examples');"
for folder in "$@"; do paths="$paths addpath('$folder');"; done
# In a sanitizer tree, with that sanitizer's runtime (scripts/sanitizer-env.sh).
. "$repo/scripts/sanitizer-env.sh"
# Octave 7 ends every run with "error: ignoring const execution_exception& while preparing
# to exit" on standard error: its own noise, filtered here; the exit status decides.
exec "${octave_launch[@]}" "${OCTAVE_CLI:-octave-cli}" -q --no-gui --no-window-system --norc --eval "
  $octave_unpreload
  $paths
  try
    $call;
  catch err
    fprintf(2, 'FAILED: %s\n', err.message);
    for k = 1:numel(err.stack)
      fprintf(2, '  at %s line %d\n', err.stack(k).name, err.stack(k).line);
    end
    exit(1);
  end
  exit(0);" 2> >(grep -v --line-buffered 'ignoring const execution_exception' >&2)
