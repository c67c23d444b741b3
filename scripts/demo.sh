#!/usr/bin/env bash
# demo.sh [--build] [BUILD_DIR]  (make demo runs it with --build)
# The radar simulator (synthetic echoes) and the IMU simulator feed the packet build of
# pulsetap and navwatch in Octave (examples/demo_main.m: UAS CIPs, the IMU's fix, weather
# CIPs, a range-Doppler picture, a summary); a short live view writes one frame
# (examples/live_view.m); then the stream simulator (synthetic echoes too) feeds the stream
# build, which records, and a range-Doppler map of the recording is drawn
# (examples/demo_stream.m). All of it inside a private network namespace, so no datagram
# leaves this machine. Where no namespace can be made, the radar sends unicast to
# 127.0.0.1 instead and the IMU part is skipped (navwatch listens on multicast only).
#
# The console gets a short narrative: what runs, what each step took, what to expect in
# the log and in the picture. Every line the modules, Octave and the simulators print goes
# to BUILD_DIR/demo/demo.log. --build first builds only what the demo runs (the three
# modules and the three simulators), its output in BUILD_DIR/demo/build.log.
set -eu
cd "$(dirname "$0")/.."
repo=$(pwd)
build_first=0
if [ "${1:-}" = --build ]; then build_first=1; shift; fi
build=${1:-${BUILD_DIR:-build}}
mkdir -p "$build/demo"
build=$(cd "$build" && pwd)
tools=$build/tools
log=$build/demo/demo.log

now() { date +%s.%N; }
took() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

if [ "$build_first" = 1 ]; then
  targets="pulsetap_packet_octave pulsetap_stream_octave navwatch_octave radarsim imusim streamsim"
  echo "demo: building what the demo runs: $targets (output in $build/demo/build.log)"
  t=$(now)
  if ! { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
         cmake --build "$build" --target $targets -j "$(nproc)"; } > "$build/demo/build.log" 2>&1; then
    tail -n 30 "$build/demo/build.log" >&2
    echo "demo: the build failed; its output is in $build/demo/build.log" >&2
    exit 1
  fi
  echo "  built in $(took "$t") (nothing to do the second time)"
fi

if [ "${DEMO_IN_NAMESPACE:-}" != 1 ]; then
  exec scripts/run-isolated.sh env DEMO_IN_NAMESPACE=1 "$repo/scripts/demo.sh" "$build"
fi

for needed in "$tools/radarsim" "$tools/imusim" "$tools/streamsim" \
              "$build/mex/packet/pulsetap.mex" "$build/mex/stream/pulsetap.mex" "$build/mex/navwatch.mex"; do
  if [ ! -e "$needed" ]; then
    echo "demo: $needed is missing; build first (make demo builds it)" >&2
    exit 1
  fi
done

# Multicast only where it cannot leave the machine: nothing but lo, with the group route.
links=$(ip -o link show 2>/dev/null | awk -F': ' '{print $2}' | sed 's/@.*//' | sort -u)
if [ "$links" = "lo" ] && ip route show 224.0.0.0/4 dev lo 2>/dev/null | grep -q .; then
  radar_target="" ; address=""
  where="inside a private network namespace (only lo): radar packets on 224.0.0.10:13251, IMU records on 224.0.0.1:55555"
else
  radar_target="--group 127.0.0.1" ; address="127.0.0.1"
  where="no private network namespace here: radar packets go unicast to 127.0.0.1:13251, the IMU part is skipped (navwatch listens on multicast only)"
fi
radar_flags=""
if "$tools/radarsim" --help | grep -q -- '--echoes'; then radar_flags="--echoes"; fi

rm -f "$build"/demo/KORV_*.dat "$build/demo/range_doppler.png" "$build/demo/live_view.png" \
      "$build/demo/stream_range_doppler.png"  # this run's results only
: > "$log"
echo "demo: $where"
echo "demo: the modules' and simulators' own lines go to $log"
started=$(now)

# run_step TITLE [--sim 'SIMULATOR ARGS']... -- 'OCTAVE CALL'
# The narrative (demo_say) reaches the console through descriptor 3; everything else goes
# to the log. On a failure the end of the log is shown.
run_step() {
  local title=$1; shift
  local sims=()
  while [ "$1" != -- ]; do sims+=("$1" "$2"); shift 2; done
  shift
  local t first
  t=$(now)
  first=$(($(wc -l < "$log") + 1))
  echo "$title"
  echo "=== $title" >> "$log"
  if ! DEMO_CONSOLE_FD=3 scripts/with-simulators.sh "${sims[@]}" -- scripts/octave-example.sh "$1" \
         3>&1 >> "$log" 2>&1; then
    echo "demo: this step failed; the end of $log:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  # The simulators' one-line summaries (with-simulators prints them when it stops them).
  tail -n +"$first" "$log" | grep -E '^  (radarsim|imusim|streamsim):' | sed 's/^  /  simulator /' || true
  echo "  step took $(took "$t")"
}

imu_sim=()
[ -z "$address" ] && imu_sim=(--sim "$tools/imusim --rate 100")
radar="$tools/radarsim $radar_target --rate 3000 $radar_flags"

run_step "[1/3] packet build and navwatch: radarsim sends 3000 packets/s${radar_flags:+ of synthetic echoes (four targets)}${address:+ to $address}${imu_sim:+, imusim 100 IMU records/s}" \
  --sim "$radar" "${imu_sim[@]}" -- "demo_main('$build', 20, 3, '$address')"

run_step "[2/3] live view (examples/live_view.m), headless: 2 s of UAS CIPs, a frame at most every 0.2 s" \
  --sim "$radar" -- \
  "addpath('$build/mex/packet'); r = live_view(75, 'address', '$address', 'visible', false, 'frameFile', '$build/demo/live_view.png'); demo_say('  %d CIPs at %.1f CIPs/s, %d frames drawn (range-Doppler image and range profile each)', r.cips, r.cipRate, r.frames); demo_say('  last frame: %s', r.frameFile)"

run_step "[3/3] stream build: streamsim sends 1000 datagrams/s of synthetic echoes to 127.0.0.1:13251; the module records into $build/demo" \
  --sim "$tools/streamsim --rate 1000 --echoes" -- "demo_stream('$build', 3)"

echo "demo: done in $(took "$started")"
echo "  picture:    $build/demo/range_doppler.png"
echo "  live view:  $build/demo/live_view.png"
[ -f "$build/demo/stream_range_doppler.png" ] && echo "  recording's map: $build/demo/stream_range_doppler.png"
latest=$(ls -t "$build"/demo/KORV_*.dat 2>/dev/null | head -n 1)
[ -n "$latest" ] && echo "  recording:  $latest ($(stat -c %s "$latest") bytes)"
echo "  log:        $log"
exit 0
