#!/usr/bin/env bash
# make soak: the long lifecycle run, not part of make test. Builds build/ (or SOAK_BUILD_DIR),
# then runs each module's soak block, an Octave script, inside scripts/run-isolated.sh: START/
# STOP cycles in every state with STOP timed, clear while running, and descriptors, threads
# and resident memory read from /proc before and after. Each block prints rows
#   ROW|module|check|measured|limit|held or FAILED
# and this script prints them as one table; it fails when any row failed or a block broke
# off. Logs: <build>/soak/<block>.log.
set -eu
cd "$(dirname "$0")/.."
dir=${SOAK_BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
octave=$(command -v octave-cli)

# One entry per block: "name|script". A block prints ROW lines and exits 0 when it ran to the end.
blocks=(
  "navwatch|tests/soak/navwatch_soak.m"
  "pulsetap-packet|tests/soak/packet_soak.m"
  # ---- pulsetap blocks go here ----
  # "pulsetap-packet|tests/soak/packet_soak.m": 100 START/STOP cycles and a clear while running,
  #   then 10^6 radar packets at half the loss-free rate with a consumer taking CIPs, every
  #   sample checked against the simulator's pattern, and the loss counters at 0.
  "pulsetap-stream|tests/soak/stream_soak.m"
)

if [ "${SOAK_NO_BUILD:-0}" != 1 ]; then
  mkdir -p "$dir"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" -j "$jobs" > "$dir.build.log" 2>&1 || { cat "$dir.build.log"; exit 1; }
fi
mkdir -p "$dir/soak"

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
started=$(date +%s)
for block in "${blocks[@]}"; do
  name=${block%%|*} script=${block#*|}
  log=$dir/soak/$name.log
  echo "soak: $name ($script) ..."
  rc=0
  scripts/run-isolated.sh --require scripts/octave-test.sh "$octave" "$dir" "$script" > "$log" 2>&1 || rc=$?
  grep '^ROW|' "$log" >> "$rows" || true
  if [ "$rc" != 0 ]; then
    reason=$(grep -m1 '^FAILED:' "$log" | cut -c1-60 || true)
    echo "ROW|$name|block ran to the end|exit $rc ${reason:-}|exit 0|FAILED" >> "$rows"
  fi
done

echo
awk -F'|' '
  { n++; for (i = 2; i <= 6; i++) { cell[n, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
  END {
    split("module|check|measured|allowed|result", head, "|")
    for (i = 2; i <= 6; i++) if (length(head[i - 1]) > w[i]) w[i] = length(head[i - 1])
    fmt = "%-" w[2] "s  %-" w[3] "s  %-" w[4] "s  %-" w[5] "s  %s\n"
    printf fmt, head[1], head[2], head[3], head[4], head[5]
    for (r = 1; r <= n; r++) printf fmt, cell[r, 2], cell[r, 3], cell[r, 4], cell[r, 5], cell[r, 6]
  }' "$rows"
total=$(wc -l < "$rows")
failed=$(grep -c '|FAILED$' "$rows" || true)
echo
echo "soak: $total rows, $((total - failed)) held, $failed failed, in $(( $(date +%s) - started )) s"
[ "$total" -gt 0 ] && [ "$failed" = 0 ]
