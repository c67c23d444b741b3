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
# A sanitizer tree's modules need the sanitizer's runtime loaded before anything else:
# SANITIZER_RUNTIME (set by those trees' tests) names it, octave-cli preloads it, and the
# run then takes it off LD_PRELOAD again, so that the programs the scripts start (shells,
# ip, the simulators, which carry their own) do not get it. The suppressions in
# tests/sanitizers/ cover Octave's own code only.
launch=()
restore=
if [ -n "${SANITIZER_RUNTIME:-}" ]; then
  for tool in asan lsan ubsan tsan; do  # tests/sanitizers/<tool>.supp, where there is one
    supp=$repo/tests/sanitizers/$tool.supp
    var=${tool^^}_OPTIONS
    [ -f "$supp" ] && export "$var=${!var:+${!var}:}suppressions=$supp:print_suppressions=0"
  done
  launch=(env "LD_PRELOAD=$SANITIZER_RUNTIME${LD_PRELOAD:+ $LD_PRELOAD}")
  if [ -n "${LD_PRELOAD:-}" ]; then
    restore="setenv('LD_PRELOAD', '$LD_PRELOAD');"
  else
    restore="unsetenv('LD_PRELOAD');"
  fi
fi
# Octave 7 ends every run with "error: ignoring const execution_exception& while preparing
# to exit" on standard error: its own noise, filtered here; the exit status decides.
exec "${launch[@]}" "${OCTAVE_CLI:-octave-cli}" -q --no-gui --no-window-system --norc --eval "
  $restore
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
