#!/usr/bin/env bash
# run-fuzz-target.sh BINARY CORPUS_DIR SECONDS [RUNS]
# Runs one libFuzzer target for at most SECONDS (and at most RUNS inputs, when given) over a
# temporary copy of CORPUS_DIR, so the corpus kept in the repository is never written. On a
# crash libFuzzer's report and the crashing input's path stay on standard error; the input
# itself is kept in FUZZ_ARTIFACTS (default: the temporary folder's artifacts, copied to
# ./fuzz-artifacts). Ends with one line: "<target>: <runs> runs in <s> s (<r> exec/s), <n>
# inputs in corpus, <status>".
set -u
binary=$1 corpus=$2 seconds=$3 runs=${4:-}
name=$(basename "$binary")
work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-$name.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"
cp -r "$corpus"/. "$work/corpus/"
limits=(-max_total_time="$seconds")
[ -n "$runs" ] && limits+=(-runs="$runs")
log=$work/log
started=$(date +%s.%N)
"$binary" "${limits[@]}" -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" > "$log" 2>&1
rc=$?
elapsed=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
done_runs=$(awk '/stat::number_of_executed_units:/ { print $2 }' "$log")
inputs=$(find "$work/corpus" -type f | wc -l)
rate=$(awk -v r="${done_runs:-0}" -v s="$elapsed" 'BEGIN { if (s > 0) printf "%d", r / s; else print "?" }')
if [ "$rc" = 0 ]; then
  echo "$name: ${done_runs:-?} runs in $elapsed s ($rate exec/s), $inputs inputs in corpus, clean"
  exit 0
fi
cat "$log" >&2
keep=${FUZZ_ARTIFACTS:-$PWD/fuzz-artifacts}
mkdir -p "$keep" && cp -r "$work/artifacts"/. "$keep/" 2>/dev/null
echo "$name: FAILED (exit $rc) after $elapsed s; crashing inputs in $keep"
exit 1
