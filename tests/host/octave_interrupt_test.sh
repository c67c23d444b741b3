#!/usr/bin/env bash
# Ctrl-C during a waiting request, in octave-cli:
#   octave_interrupt_test.sh OCTAVE_CLI BUILD_DIR packet|stream PORT
# Octave reads the session from standard input, one statement a line, as a user types it,
# so an interrupt ends only the statement it hits and the session goes on. A process the
# session starts sends SIGINT to Octave itself during a silent request and during a
# trickle; control must be back within 1 s of each, and the next request must get the
# records that arrived after the interrupt (none was taken and thrown away). Octave assigns
# the interrupted request's outputs before it acts on the interrupt, so its status must be 0.
set -u
octave=$1 build=$2 kind=$3 port=$4
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/pulsetap-interrupt-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The session's own statements (the packet build's SET_LISTENING_ADDR takes no port, and
# refuses one: it listens on port 13251). INT(s) sends SIGINT to this Octave s seconds from now.
. "$repo/scripts/sanitizer-env.sh"  # in a sanitizer tree, with its runtime
listen="pulsetap(6, '127.0.0.1', $port);"
[ "$kind" = packet ] && listen="pulsetap(6, '127.0.0.1');"
common="$octave_unpreload
addpath('$build/mex/$kind'); addpath('$repo/tests/octave_support'); addpath('$repo/tools/radarsim');
INT = @(s) system(sprintf('(sleep %g; kill -INT %d) &', s, getpid()));
$listen
pulsetap(1);
s = -1; INT(1); t = tic; [s, c] = pulsetap(5, zeros(2039520, 1, 'int16'));
printf('BACK silent %.3f %d\n', toc(t), s);"
if [ "$kind" = packet ]; then
  # One packet a second from number 1000; the interrupt comes after three. The packets that
  # follow it stay queued; the next GET_UAS_CIP finishes the CIP from the kept three.
  cat > "$work/session.m" <<OCTAVE
$common
start_process('$build/tools/radarsim --group 127.0.0.1 --port $port --rate 1 --count 5 --first-seq 1000 > /dev/null');
s = -1; INT(2.5); t = tic; [s, c, y, e, la, lo] = pulsetap(3, zeros(6928, 160, 'int16'));
printf('BACK trickle %.3f %d\n', toc(t), s);
started = tic; while pulsetap(8).datagramsAccepted < 5 && toc(started) < 5, pause(0.05); end
printf('QUEUED after interrupt %d\n', pulsetap(8).queueLevel);
system('$build/tools/radarsim --group 127.0.0.1 --port $port --count 100 --first-seq 1005 > /dev/null');
started = tic; while pulsetap(8).queueLevel < 102 && toc(started) < 5, pause(0.01); end
[s, c, y, e, la, lo] = pulsetap(3, zeros(6928, 160, 'int16'));
printf('NEXT status %d in order %d left %d\n', s, isequal(c(:), radar_expected_samples(1000, 0, 80 * 13856)), pulsetap(8).queueLevel);
pulsetap(0);
OCTAVE
else
  # Four datagrams a second for 3 s; the interrupt comes after 1.5 s. Every datagram that
  # follows it stays queued, and the next request (on a silent stream) delivers them all.
  cat > "$work/session.m" <<OCTAVE
$common
start_process('$build/tools/streamsim --port $port --rate 4 --count 12 > /dev/null');
s = -1; INT(1.5); t = tic; [s, c] = pulsetap(3, zeros(1067520, 1, 'int16'));
printf('BACK trickle %.3f %d\n', toc(t), s);
started = tic; while pulsetap(8).datagramsAccepted < 12 && toc(started) < 5, pause(0.05); end
printf('QUEUED after interrupt %d\n', pulsetap(8).queueLevel);
[s, c] = pulsetap(3, zeros(1067520, 1, 'int16'));
printf('NEXT status %d left %d\n', s, pulsetap(8).queueLevel);
pulsetap(0);
OCTAVE
fi

"${octave_launch[@]}" "$octave" -q --no-gui --no-window-system --norc < "$work/session.m" > "$work/out" 2> "$work/err"
grep -v 'ignoring const execution_exception' "$work/err" | grep -E "interrupted|gave up|FAIL|error" || true
grep -E "^(BACK|QUEUED|NEXT)" "$work/out"

fail() { echo "FAILED: $*"; exit 1; }
back() { awk -v what="$1" '$1 == "BACK" && $2 == what { print $3 }' "$work/out"; }
within() { awk -v s="$1" -v limit="$2" 'BEGIN { exit !(s != "" && s + 0 < limit) }'; }
within "$(back silent)" 2.0 || fail "the silent request did not return within 1 s of the interrupt at 1 s"
grep -q "GET_WX_CIP interrupted" "$work/err" || fail "no line saying GET_WX_CIP was interrupted"
awk '$1 == "BACK" { n++; if ($4 != "0") bad = 1 } END { exit bad || n != 2 }' "$work/out" ||
  fail "an interrupted request did not give status 0"
queued=$(awk '$1 == "QUEUED" { print $4 }' "$work/out")
if [ "$kind" = packet ]; then
  within "$(back trickle)" 3.5 || fail "the trickled request did not return within 1 s of the interrupt at 2.5 s"
  [ "${queued:-0}" -eq 2 ] || fail "the two packets after the interrupt did not stay queued"
  grep -q "^NEXT status 1 in order 1 left 25$" "$work/out" || fail "the next CIP did not continue with the kept and queued packets"
else
  within "$(back trickle)" 2.5 || fail "the trickled request did not return within 1 s of the interrupt at 1.5 s"
  [ "${queued:-0}" -ge 1 ] || fail "no datagram stayed queued after the interrupt"
  grep -q "^NEXT status 0 left 0$" "$work/out" || fail "the next request did not take the queued datagrams"
  # It took them: its line gives its quiet time in all and how many it took.
  grep -q "GET_UAS_CIP gave up: .* s of quiet in all on 127.0.0.1:$port; $queued datagrams\? in .*; status 0, $((queued * 4096)) of 1067520 samples" "$work/err" ||
    fail "the next request did not deliver the $queued queued datagrams"
fi
echo "PASSED: octave_interrupt_test $kind"
