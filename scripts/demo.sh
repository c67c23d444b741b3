#!/usr/bin/env bash
# demo.sh [BUILD_DIR]  (make demo runs it after building build/)
# The radar simulator (synthetic echoes) and the IMU simulator feed the packet build of
# pulsetap and navwatch in Octave (examples/demo_main.m: status per CIP, IMU fix, a
# range-Doppler picture, weather CIPs, a summary); then the stream simulator feeds the
# stream build, which records (examples/demo_stream.m). All of it inside a private network
# namespace, so no datagram leaves this machine. Where no namespace can be made, the radar
# sends unicast to 127.0.0.1 instead and the IMU part is skipped (navwatch listens on
# multicast only). Ends by itself in well under a minute.
set -eu
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${1:-${BUILD_DIR:-build}}
build=$(cd "$build" && pwd)
tools=$build/tools

if [ "${DEMO_IN_NAMESPACE:-}" != 1 ]; then
  exec scripts/run-isolated.sh env DEMO_IN_NAMESPACE=1 "$repo/scripts/demo.sh" "$build"
fi

for needed in "$tools/radarsim" "$tools/imusim" "$tools/streamsim" \
              "$build/mex/packet/pulsetap.mex" "$build/mex/stream/pulsetap.mex" "$build/mex/navwatch.mex"; do
  if [ ! -e "$needed" ]; then
    echo "demo: $needed is missing; build first (make build)" >&2
    exit 1
  fi
done

# Multicast only where it cannot leave the machine: nothing but lo, with the group route.
links=$(ip -o link show 2>/dev/null | awk -F': ' '{print $2}' | sed 's/@.*//' | sort -u)
if [ "$links" = "lo" ] && ip route show 224.0.0.0/4 dev lo 2>/dev/null | grep -q .; then
  radar_target="" ; radar_flags="" ; address=""
  echo "demo: inside a private network namespace; radar packets on 224.0.0.10:13251, IMU on 224.0.0.1:55555"
else
  radar_target="--group 127.0.0.1" ; address="127.0.0.1"
  echo "demo: no private network namespace here; radar packets go unicast to 127.0.0.1:13251" \
       "and the IMU part is skipped (navwatch listens on multicast only)"
fi
if "$tools/radarsim" --help | grep -q -- '--echoes'; then
  radar_flags="--echoes"
else
  radar_flags=""
  echo "demo: this radarsim has no --echoes; it sends its counting pattern (the picture shows no targets)"
fi

mkdir -p "$build/demo"
rm -f "$build"/demo/KORV_*.dat "$build/demo/range_doppler.png"  # this run's results only

imu_sim=()
[ -z "$address" ] && imu_sim=(--sim "$tools/imusim --rate 100")
echo "== packet build and navwatch: radarsim at 3000 packets/s${radar_flags:+ with echoes}, imusim at 100 Hz"
scripts/with-simulators.sh --sim "$tools/radarsim $radar_target --rate 3000 $radar_flags" "${imu_sim[@]}" -- \
  scripts/octave-example.sh "demo_main('$build', 20, 3, '$address')"

echo "== stream build: streamsim at 1000 datagrams/s to 127.0.0.1:13251, recording into $build/demo"
scripts/with-simulators.sh --sim "$tools/streamsim --rate 1000" -- \
  scripts/octave-example.sh "demo_stream('$build', 3)"

echo "== done"
echo "picture:   $build/demo/range_doppler.png"
latest=$(ls -t "$build"/demo/KORV_*.dat 2>/dev/null | head -n 1)
[ -n "$latest" ] && echo "recording: $latest ($(stat -c %s "$latest") bytes)"
exit 0
