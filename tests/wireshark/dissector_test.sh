#!/usr/bin/env bash
# dissector_test.sh SENDER LUA_SCRIPT
# Captures on lo with tshark and our Lua dissectors loaded, sends one datagram of every
# kind with SENDER, and compares each decoded field with what SENDER says it sent.
# Exit 77 (with a "SKIPPED:" line) outside a private network namespace or without tshark,
# since the datagrams go to the multicast groups the modules use.
set -u
sender=$1
lua_script=$2

skip() { echo "SKIPPED: $*"; exit 77; }
command -v tshark >/dev/null 2>&1 || skip "tshark is not installed (Debian: apt-get install tshark)"
"$sender" --isolated || skip "not inside a private network namespace (run it through scripts/run-isolated.sh)"

work=$(mktemp -d)
tshark_pid=
cleanup() {
  [ -n "$tshark_pid" ] && kill "$tshark_pid" 2>/dev/null && wait "$tshark_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$sender" --expect >"$work/expected" || { echo "FAIL: $sender --expect"; exit 1; }
frames=$(cut -f1 "$work/expected" | sort -un | wc -l)
mapfile -t fields < <(cut -f2 "$work/expected" | awk '!seen[$0]++')
field_args=()
for f in frame.number "${fields[@]}"; do field_args+=(-e "$f"); done

# -l flushes each frame's line as it is decoded, so the waits below see it at once.
# -a duration bounds the capture even if this script is killed before its cleanup.
# 13252 and 13253 carry frames that only Decode As (-d) can decode.
tshark -i lo -l -n -q -X "lua_script:$lua_script" -f "udp portrange 13251-13253 or udp port 55555" \
       -d udp.port==13252,korvraw -d udp.port==13253,korvimu \
       -a duration:120 -T fields -E header=y -E separator=/t -E occurrence=a -E aggregator=, \
       "${field_args[@]}" >"$work/decoded" 2>"$work/tshark.err" &
tshark_pid=$!

# wait_for CONDITION SECONDS: polls every 100 ms until CONDITION holds or the time is up.
wait_for() {
  local deadline=$((SECONDS + $2))
  until eval "$1"; do
    [ $SECONDS -ge $deadline ] && return 1
    kill -0 "$tshark_pid" 2>/dev/null || return 1
    sleep 0.1
  done
}
fail() {
  echo "FAIL: $*"
  echo "--- tshark stderr:"; cat "$work/tshark.err"
  echo "--- tshark output:"; cat "$work/decoded"
  exit 1
}

# "Capturing on" appears before the capture filter is surely live: wait until a throwaway
# datagram is seen instead, and drop those frames (127.0.0.1:55555) from the comparison.
wait_for 'grep -q "Capturing on" "$work/tshark.err"' 30 || fail "tshark did not start capturing"
seen_warmup() { "$sender" --warmup && [ "$(wc -l <"$work/decoded")" -ge 2 ]; }
wait_for seen_warmup 30 || fail "tshark saw none of the warm-up datagrams"
"$sender" --send || fail "sender could not send"

# The header names the columns; frames follow in the order sent (one link, one sender).
ip_column=$(( $(printf '%s\n' "${fields[@]}" | grep -nx 'ip.dst' | cut -d: -f1) + 1 ))
port_column=$(( $(printf '%s\n' "${fields[@]}" | grep -nx 'udp.dstport' | cut -d: -f1) + 1 ))
sent_frames() {
  awk -F'\t' -v ip="$ip_column" -v port="$port_column" \
      'NR > 1 && !($ip == "127.0.0.1" && $port == "55555")' "$work/decoded"
}
wait_for '[ "$(sent_frames | wc -l)" -ge "$frames" ]' 30 ||
  fail "captured $(sent_frames | wc -l) of $frames frames"
kill "$tshark_pid" 2>/dev/null; wait "$tshark_pid" 2>/dev/null; tshark_pid=
if grep -qi "lua" "$work/tshark.err"; then fail "tshark reported a Lua problem"; fi

# Compare: for every expected (frame, field, value) the field's column in that frame's line.
{ head -n 1 "$work/decoded"; sent_frames; } >"$work/frames"
awk -F'\t' '
  NR == FNR { want[NR] = $0; n = NR; next }
  FNR == 1 { for (i = 1; i <= NF; i++) column[$i] = i; next }
  { line[FNR - 1] = $0 }
  END {
    bad = 0
    for (i = 1; i <= n; i++) {
      split(want[i], w, "\t")
      split(line[w[1]], got, "\t")
      value = got[column[w[2]]]
      if (value == "") value = "-"
      if (value != w[3]) {
        printf "frame %d, %s: expected %s, decoded %s\n", w[1], w[2], w[3], value
        bad++
      }
    }
    printf "%d fields of %d frames checked, %d wrong\n", n, '"$frames"', bad
    exit bad > 0
  }' "$work/expected" "$work/frames" || fail "decoded fields differ from those sent"
exit 0
