#!/usr/bin/env bash
# replay_roundtrip_test.sh BUILD_DIR OCTAVE_CLI
# Captures radarsim's multicast with tcpdump on lo, replays the capture with
# radarsim --replay into the packet build in Octave (replay_roundtrip.m: the CIPs are the
# captured packets, in order), and checks radarsim's skip counts for a truncated capture
# (tcpdump -s) and a capture of other ports only. Then, at a 1500-byte MTU where each
# packet travels in 19 IP fragments, the same with the capture filter that keeps the
# fragments, and the plain port filter that keeps only the first ones.
# Runs in a network namespace of its own (it changes lo's MTU, and sees no other test's
# traffic); exit 77 with a "SKIPPED:" line where none can be made or tcpdump is missing.
set -u
build=$(cd "$1" && pwd)
octave=$2
repo=$(cd "$(dirname "$0")/../.." && pwd)
here=$repo/tests/tools
radarsim=$build/tools/radarsim

skip() { echo "SKIPPED: $*"; exit 77; }
if [ "${REPLAY_TEST_INNER:-}" != 1 ]; then
  command -v tcpdump >/dev/null 2>&1 || skip "tcpdump is not installed (Debian: apt-get install tcpdump)"
  unshare -n true 2>/dev/null || skip "cannot make a network namespace of its own (needs root or user namespaces)"
  # run-isolated.sh sets up lo (up, multicast, the route for 224.0.0.0/4) in the new namespace.
  exec unshare -n env REPLAY_TEST_INNER=1 "$repo/scripts/run-isolated.sh" "$0" "$@"
fi

work=$(mktemp -d)
captures=()
cleanup() {
  for pid in "${captures[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# wait_for CONDITION SECONDS: polls every 100 ms until CONDITION holds or the time is up.
wait_for() {
  local deadline=$((SECONDS + $2))
  until eval "$1"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}
frames() { tcpdump -n -r "$1" "${@:2}" 2>/dev/null | wc -l; }  # frames FILE [FILTER]

# start_captures FILE SNAPLEN FILTER [FILE SNAPLEN FILTER]...: one tcpdump each (SNAPLEN 0: whole
# frames; immediate mode: every frame is written as it comes), live once a warm-up datagram to
# 127.0.0.1:13259 shows in every file.
start_captures() {
  captures=()
  local files=()
  while [ $# -gt 0 ]; do
    # -B: 64 MB of kernel buffer (KiB), room for a second of fragments while tcpdump writes.
    tcpdump -i lo -n --immediate-mode -U -Z root -B 65536 -s "$2" -w "$work/$1" "$3" 2>"$work/$1.err" &
    captures+=($!)
    files+=("$1")
    shift 3
  done
  all_see_warmup() {
    echo warm-up >/dev/udp/127.0.0.1/13259
    for f in "${files[@]}"; do [ "$(frames "$work/$f" 'udp port 13259')" -ge 1 ] || return 1; done
  }
  wait_for all_see_warmup 30 || fail "tcpdump did not start capturing: $(cat "$work"/*.err)"
}
stop_captures() {
  for pid in "${captures[@]}"; do kill -INT "$pid"; wait "$pid"; done
  captures=()
}

# replay FILE [FLAGS]: radarsim --replay as fast as possible; its summary in $work/replay.out.
replay() {
  "$radarsim" --replay "$work/$1" --rate 0 "${@:2}" >"$work/replay.out" 2>&1
  replay_status=$?
  cat "$work/replay.out"
}
expect_line() {  # expect_line TEXT: the last replay said TEXT
  grep -qF -- "$1" "$work/replay.out" || fail "radarsim --replay did not say: $1"
}
expect_status() { [ "$replay_status" = "$1" ] || fail "radarsim --replay ended with $replay_status, not $1"; }

roundtrip() {  # roundtrip FILE FIRST PACKETS: the Octave check of the CIPs
  CAPTURE=$work/$1 FIRST_SEQ=$2 PACKETS=$3 \
    "$repo/scripts/octave-test.sh" "$octave" "$build" "$here/replay_roundtrip.m" || fail "replay of $1 into pulsetap"
}

# 1. The radar's port and another one, interleaved; the same traffic cut at 1000 bytes.
start_captures full.pcap 0 udp snap.pcap 1000 udp
"$radarsim" --count 20 --rate 200 --port 13252 --first-seq 900 >/dev/null &
other=$!
"$radarsim" --count 300 --rate 2000 --first-seq 5000 >/dev/null || fail "radarsim did not send"
wait $other || fail "radarsim did not send to port 13252"
wait_for '[ "$(frames "$work/full.pcap" udp portrange 13251-13252)" -ge 320 ] && [ "$(frames "$work/snap.pcap" udp portrange 13251-13252)" -ge 320 ]' 30 ||
  fail "captured $(frames "$work/full.pcap" udp portrange 13251-13252) of 320 frames"
stop_captures
warm_full=$(frames "$work/full.pcap" udp port 13259)
warm_snap=$(frames "$work/snap.pcap" udp port 13259)

roundtrip full.pcap 5000 300
replay full.pcap
expect_status 0
expect_line "replayed 300 datagrams of port 13251"
expect_line "$((320 + warm_full)) frames read, $((20 + warm_full)) frames skipped: $((20 + warm_full)) UDP to other ports"

replay snap.pcap
expect_status 1
expect_line "replayed 0 datagrams of port 13251"
# Both ports' packets are longer than 1000 bytes: only the warm-up datagrams came whole.
expect_line "$((320 + warm_snap)) frames read, $((320 + warm_snap)) frames skipped: $warm_snap UDP to other ports, 320 truncated (captured length short of the wire length)"
expect_line "the capture holds no UDP datagram for port 13251"

tcpdump -r "$work/full.pcap" -w "$work/other.pcap" udp port 13252 2>/dev/null
replay other.pcap
expect_status 1
expect_line "20 frames read, 20 frames skipped: 20 UDP to other ports"
replay other.pcap --capture-port 13252
expect_status 0
expect_line "replayed 20 datagrams of port 13252"

# 2. A link of 1500-byte frames: the filter that keeps the fragments replays whole packets;
# the port filter alone keeps only first fragments, which radarsim says it cannot complete.
ip link set lo mtu 1500 || fail "cannot set lo's MTU"
start_captures fragments.pcap 0 "udp port 13251 or ip[6:2] & 0x1fff != 0 or udp port 13259" \
               first.pcap 0 "udp port 13251 or udp port 13259"
"$radarsim" --count 200 --rate 500 --first-seq 7000 >/dev/null || fail "radarsim did not send"
wait_for '[ "$(frames "$work/fragments.pcap" not udp port 13259)" -ge 3800 ] && [ "$(frames "$work/first.pcap" udp port 13251)" -ge 200 ]' 30 ||
  fail "captured $(frames "$work/fragments.pcap" not udp port 13259) of 3800 fragments"
stop_captures
warm_first=$(frames "$work/first.pcap" udp port 13259)

replay fragments.pcap
expect_status 0
expect_line "replayed 200 datagrams of port 13251"
roundtrip fragments.pcap 7000 200

replay first.pcap
expect_status 1
expect_line "skipped: $warm_first UDP to other ports, 200 IP fragments whose datagram the capture does not complete"
echo "PASSED: replay round trip, truncated, other-port and fragmented captures"
exit 0
