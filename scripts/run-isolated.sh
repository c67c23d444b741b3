#!/usr/bin/env bash
# run-isolated.sh COMMAND [ARGS...]
# Runs COMMAND inside a private network namespace with only the loopback interface, up,
# multicast on and a route for 224.0.0.0/4 on it, so that multicast sent by our tests and
# simulators never leaves the machine. Already inside such a namespace, it sets up lo (if
# needed) and runs COMMAND there. Where no namespace can be made (not root and no user
# namespaces), it says so and runs COMMAND as it is: multicast tests then skip themselves.
set -u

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

if [ "${RUN_ISOLATED_INNER:-}" = 1 ] || only_loopback; then
  if ! setup_loopback 2>/dev/null && ! ip route show 224.0.0.0/4 dev lo | grep -q .; then
    echo "run-isolated: cannot set up multicast on lo in this namespace; multicast tests will skip" >&2
  fi
  unset RUN_ISOLATED_INNER
  exec "$@"
fi

self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n env RUN_ISOLATED_INNER=1 "$self" "$@"
fi
if unshare -rn true 2>/dev/null; then
  exec unshare -rn env RUN_ISOLATED_INNER=1 "$self" "$@"
fi
echo "run-isolated: no private network namespace can be made here (not root, no user namespaces);" \
     "running without one: multicast tests will skip, unicast tests run on 127.0.0.1" >&2
exec "$@"
