# Sourced by every script that starts octave-cli with a build tree's modules. Sets
# `octave_launch`, the words to put before octave-cli, and `octave_unpreload`, an Octave
# statement to run first; both are empty outside a sanitizer tree. A sanitizer tree's
# modules need the sanitizer's runtime loaded before anything else: SANITIZER_RUNTIME
# (set by those trees' tests) names it, octave-cli preloads it, and `octave_unpreload`
# takes it off LD_PRELOAD again, so that the programs a session starts (shells, ip, the
# simulators, which carry their own) do not get it. The sanitizers' options get the
# suppressions in tests/sanitizers/, which cover Octave's own code only.
octave_launch=()
octave_unpreload=
if [ -n "${SANITIZER_RUNTIME:-}" ]; then
  for tool in asan lsan ubsan tsan; do  # tests/sanitizers/<tool>.supp, where there is one
    supp=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/sanitizers/$tool.supp
    var=${tool^^}_OPTIONS
    [ -f "$supp" ] && export "$var=${!var:+${!var}:}suppressions=$supp:print_suppressions=0"
  done
  octave_launch=(env "LD_PRELOAD=$SANITIZER_RUNTIME${LD_PRELOAD:+ $LD_PRELOAD}")
  if [ -n "${LD_PRELOAD:-}" ]; then
    octave_unpreload="setenv('LD_PRELOAD', '$LD_PRELOAD');"
  else
    octave_unpreload="unsetenv('LD_PRELOAD');"
  fi
fi
