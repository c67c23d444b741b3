#!/usr/bin/env bash
# two_cards_test.sh BUILD_DIR OCTAVE_CLI: a host with two network cards, the multicast
# route on the first and the radar, the stream and the IMU on the second. Each of the three
# modules receives nothing without SET_INTERFACE and every datagram with it (by name or by
# address); a card that does not exist, has no IPv4 or went away before START is refused
# (two_cards.m). START's line names the card it joined on.
#
# Made of namespaces of its own inside the private one of scripts/run-isolated.sh: a
# receiver namespace (this script, re-run under unshare -n) with cards kva1 and kva2, whose
# veth peers kvb1 and kvb2 live in a sender namespace held by one sleeping process. Both go
# when this script ends; nothing reaches a real network.
set -eu
build=$1 octave=$2
repo=$(cd "$(dirname "$0")/../.." && pwd)

only_loopback() {
  [ "$(ip -o link show 2>/dev/null | awk -F': ' '{print $2}' | sed 's/@.*//' | sort -u)" = lo ]
}

if [ "${TWO_CARDS_INNER:-}" != 1 ]; then
  if ! only_loopback || [ "$(id -u)" != 0 ] || ! unshare -n true 2>/dev/null; then
    echo "SKIPPED: needs root inside the private network namespace of scripts/run-isolated.sh"
    exit 0
  fi
  exec unshare -n env TWO_CARDS_INNER=1 "$0" "$@"
fi

ip link set lo up
unshare -n sleep 600 &
holder=$!
log=$(mktemp)
trap 'kill $holder 2>/dev/null; rm -f "$log"' EXIT
# The holder is in its own namespace once unshare has run.
for _ in $(seq 200); do
  [ "$(readlink /proc/$holder/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break
  sleep 0.05
done
sender="nsenter --net=/proc/$holder/ns/net"

for n in 1 2; do
  ip link add kva$n type veth peer name kvb$n
  ip link set kvb$n netns $holder
  ip addr add 10.71.$n.1/24 dev kva$n
  ip link set kva$n up
  $sender ip addr add 10.71.$n.2/24 dev kvb$n
  $sender ip link set kvb$n up
done
$sender ip link set lo up
ip route add 224.0.0.0/4 dev kva1     # the routing table's choice: the first card
$sender ip route add 224.0.0.0/4 dev kvb2  # the sensors are on the second
ip link add kvd0 type bridge            # a card without IPv4 (no dummy driver here)
ip link set kvd0 up

status=0
SENDER="$sender" "$repo/scripts/octave-test.sh" "$octave" "$build" "$repo/tests/net/two_cards.m" >"$log" 2>&1 || status=$?
cat "$log"
[ $status = 0 ] || exit $status

# START said where it joined: the first card when nothing was named, the named one after.
fail=0
for line in "[pulsetap] joined 224.0.0.10 on kva1 (10.71.1.1), the routing table's choice" \
            "[pulsetap] joined 224.0.0.10 on kva2 (10.71.2.1), the card SET_INTERFACE named" \
            "[pulsetap] joined 239.71.0.5 on kva2 (10.71.2.1), the card SET_INTERFACE named" \
            "MEX: joined 224.0.0.1 on kva1 (10.71.1.1), the routing table's choice" \
            "MEX: joined 224.0.0.1 on kva2 (10.71.2.1), the card SET_INTERFACE named"; do
  grep -qF "$line" "$log" || { echo "FAILED: START did not say: $line"; fail=1; }
done
exit $fail
