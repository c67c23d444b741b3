#!/usr/bin/env bash
# run-isolated.sh [--require] COMMAND [ARGS...]
# Runs COMMAND inside a private network namespace with only the loopback interface, up,
# multicast on and a route for 224.0.0.0/4 on it, so that multicast sent by our tests and
# simulators never leaves the machine. Already inside such a namespace, it sets up lo (if
# needed) and runs COMMAND there. Where no namespace can be made (not root and no user
# namespaces), it says so and runs COMMAND as it is: multicast tests then skip themselves.
# With --require (make test), a missing namespace is an error (exit 2) instead, unless
# ALLOW_SKIPS=1 asks for a run without one.
set -u

require=0 flags=()
if [ "${1:-}" = --require ]; then require=1 flags=(--require); shift; fi

only_loopback() {
  local names
  names=$(ip -o link show 2>/dev/null | awk -F': ' '{print $2}' | sed 's/@.*//' | sort -u)
  [ "$names" = "lo" ]
}

setup_loopback() {
  ip link set lo up &&
  ip link set lo multicast on &&
  { ip route show 224.0.0.0/4 dev lo | grep -q . || ip route add 224.0.0.0/4 dev lo; }
}

# no_namespace MESSAGE: the one place a run without isolation is refused or allowed.
no_namespace() {
  if [ $require = 1 ] && [ "${ALLOW_SKIPS:-0}" != 1 ]; then
    echo "run-isolated: $1." >&2
    echo "run-isolated: every multicast test would skip, so this run stops here. Run as root or" \
         "enable unprivileged user namespaces (sysctl kernel.unprivileged_userns_clone=1), or set" \
         "ALLOW_SKIPS=1 to run without a namespace and have the multicast tests skip." >&2
    exit 2
  fi
  echo "run-isolated: $1; running without one: multicast tests will skip," \
       "unicast tests run on 127.0.0.1" >&2
}

if [ "${RUN_ISOLATED_INNER:-}" = 1 ] || only_loopback; then
  if ! setup_loopback 2>/dev/null && ! ip route show 224.0.0.0/4 dev lo | grep -q .; then
    no_namespace "cannot set up multicast on lo in this namespace"
  fi
  unset RUN_ISOLATED_INNER
  exec "$@"
fi

self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n env RUN_ISOLATED_INNER=1 "$self" "${flags[@]}" "$@"
fi
if unshare -rn true 2>/dev/null; then
  exec unshare -rn env RUN_ISOLATED_INNER=1 "$self" "${flags[@]}" "$@"
fi
no_namespace "no private network namespace can be made here (not root, no user namespaces)"
exec "$@"
