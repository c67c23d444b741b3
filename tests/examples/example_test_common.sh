# Sourced by the example tests: example_test_common.sh BUILD_DIR
# Sets build, tools, repo and multicast_ok, and offers run_example.
set -u
build=$(cd "$1" && pwd)
tools=$build/tools
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here=$repo/tests/examples

# Multicast only where it stays on this machine: a namespace with nothing but lo.
links=$(ip -o link show 2>/dev/null | awk -F': ' '{print $2}' | sed 's/@.*//' | sort -u)
multicast_ok=0
if [ "$links" = "lo" ] && ip route show 224.0.0.0/4 dev lo 2>/dev/null | grep -q .; then
  multicast_ok=1
fi

skip_without_namespace() {  # exit 77 (ctest: skipped) outside a private network namespace
  if [ $multicast_ok != 1 ]; then
    echo "SKIPPED: $1 joins multicast; run inside scripts/run-isolated.sh"
    exit 77
  fi
}

# run_example 'CHECK_CALL' [SIMULATOR ARGS]... : the simulators run in the background while
# octave-cli runs the check (a function in tests/examples that calls the example).
run_example() {
  local call=$1; shift
  local sims=()
  for sim in "$@"; do sims+=(--sim "$sim"); done
  "$repo/scripts/with-simulators.sh" "${sims[@]}" -- \
    "$repo/scripts/octave-example.sh" "$call" "$here" "$repo/tests/octave_support"
}
