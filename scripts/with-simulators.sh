#!/usr/bin/env bash
# with-simulators.sh [--sim 'SIMULATOR ARGS']... -- COMMAND [ARGS...]
# Starts each simulator in the background, runs COMMAND, then stops the simulators: SIGTERM,
# a bounded wait (SIGKILL after 5 s), and their one-line summaries. They are stopped also
# when COMMAND fails or this script is interrupted (trap EXIT), so none is left behind.
# Exit status: COMMAND's; 1 when COMMAND succeeded but a simulator had ended early.
set -u

sims=()
while [ $# -gt 0 ]; do
  case $1 in
    --sim) sims+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: with-simulators.sh [--sim 'SIMULATOR ARGS']... -- COMMAND [ARGS...]" >&2
  exit 2
fi

logdir=$(mktemp -d)
pids=()
early=0

stop_simulators() {
  local pid i deadline
  for i in "${!pids[@]}"; do
    pid=${pids[$i]}
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null
    else
      echo "with-simulators: '${sims[$i]}' had ended before it was stopped" >&2
    fi
  done
  deadline=$((SECONDS + 5))
  for pid in "${pids[@]}"; do
    while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  for i in "${!pids[@]}"; do
    [ -s "$logdir/$i.log" ] && sed 's/^/  /' "$logdir/$i.log"
  done
  rm -rf "$logdir"
  pids=()
}
trap stop_simulators EXIT
trap 'exit 130' INT TERM

for i in "${!sims[@]}"; do
  # Word splitting of the simulator's text is wanted: it is a command line.
  # shellcheck disable=SC2086
  ${sims[$i]} > "$logdir/$i.log" 2>&1 &
  pids+=($!)
done

"$@"
status=$?
for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null || early=1; done
if [ $status -eq 0 ] && [ $early -eq 1 ]; then status=1; fi
exit $status
