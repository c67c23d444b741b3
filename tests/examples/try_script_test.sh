#!/usr/bin/env bash
# scripts/try.sh: the simulators run while the shell (here a command) runs, and none is left
# once it has ended, also when the script that started them is killed outright.
. "$(dirname "$0")/example_test_common.sh" "$1"
skip_without_namespace "try.sh (radarsim sends multicast)"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
alive() { local pid; for pid in $(cat "$1"); do kill -0 "$pid" 2>/dev/null && echo "$pid"; done; }
# The command's siblings are the simulators; its parent is with-simulators.sh.
list_simulators='ps -o pid=,args= --ppid $PPID | awk "/tools\/(radarsim|imusim)/ {print \$1}"'

"$repo/scripts/try.sh" --build "$build" --radar='--rate 100 --echoes' --imu -- \
  sh -c "$list_simulators > '$out/sims'" > "$out/log" 2>&1 || fail "try.sh: $(cat "$out/log")"
[ "$(wc -l < "$out/sims")" = 2 ] || fail "expected radarsim and imusim running, saw: $(cat "$out/sims")"
sleep 0.2
[ -z "$(alive "$out/sims")" ] || fail "simulators left running after the command ended: $(alive "$out/sims")"

# Killed with SIGKILL, with-simulators.sh cannot stop them itself: the kernel must.
"$repo/scripts/try.sh" --build "$build" --radar='--rate 100' -- \
  sh -c "$list_simulators > '$out/sims2.tmp'; echo \$PPID > '$out/parent'; mv '$out/sims2.tmp' '$out/sims2'; exec sleep 30" \
  > "$out/log2" 2>&1 &
for _ in $(seq 100); do [ -s "$out/sims2" ] && break; sleep 0.1; done
[ -s "$out/sims2" ] || fail "try.sh did not start: $(cat "$out/log2")"
sleeper=$(ps -o pid= --ppid "$(cat "$out/parent")" -o args= | awk '/sleep 30/ {print $1}')
kill -KILL "$(cat "$out/parent")"
for _ in $(seq 50); do [ -z "$(alive "$out/sims2")" ] && break; sleep 0.1; done
[ -n "$sleeper" ] && kill "$sleeper" 2>/dev/null
[ -z "$(alive "$out/sims2")" ] || fail "radarsim outlived a killed try.sh: $(alive "$out/sims2")"
echo "try.sh: simulators ran and were stopped, also after SIGKILL"
