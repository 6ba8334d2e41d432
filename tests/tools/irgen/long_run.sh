#!/usr/bin/env bash
# The long differential run: a seed range on the baseline/mid-range devices
# and the whole corpus on every device its tables name, for at most a given
# time. Failing programs are reduced and kept in the work directory.
#
#   tests/tools/irgen/long_run.sh BUILD_DIR [FIRST-LAST] [SECONDS] [WORK_DIR]
#
# Environment: DEVICES (space-separated; default every baseline/mid-range
# device), STACK (the data stack model), JOBS (runs side by side, each on a
# part of the seed range; default 1), REDUCE=0 (keep failing programs
# whole, which is much quicker when many fail), CORPUS=0 (seeds only).
# The figures at the end: programs run, failures, and the failures counted
# by kind (message number, simulator error or differing value).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:?usage: long_run.sh BUILD_DIR [FIRST-LAST] [SECONDS] [WORK_DIR]}"
seeds="${2:-1-1000}"
limit="${3:-3600}"
work="${4:-$(mktemp -d "${TMPDIR:-/tmp}/difftest.XXXXXX")}"
jobs="${JOBS:-1}"
mkdir -p "$work"
stage="$(ls -d "$build"/stage/wex8/v*/ | head -n 1)"
first="${seeds%-*}"
last="${seeds#*-}"
if ! [[ "$first" =~ ^[0-9]+$ && "$last" =~ ^[0-9]+$ && "$first" -le "$last" && "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "long_run.sh: bad seed range \"$seeds\" or JOBS \"$jobs\"" >&2
  exit 2
fi
common=(--cgzim "$stage/bin/cgzim" --zimrun "$build/tests/bin/zimrun" --instdir "$stage" --time-limit "$limit")
for d in ${DEVICES:-}; do common+=(-p "$d"); done
[[ -n "${STACK:-}" ]] && common+=(--stack "$STACK")
[[ "${REDUCE:-1}" == 0 ]] && common+=(--no-reduce)
echo "reproductions go to $work"

span=$(( (last - first + jobs) / jobs ))
pids=()
for (( j = 0; j < jobs; j++ )); do
  lo=$(( first + j * span ))
  hi=$(( lo + span - 1 < last ? lo + span - 1 : last ))
  (( lo > last )) && break
  args=("${common[@]}" --seeds "$lo-$hi" --work "$work/part$j")
  # the corpus runs once, with the first part
  [[ $j == 0 && "${CORPUS:-1}" != 0 ]] && args+=(--corpus "$here/corpus/operators.txt")
  mkdir -p "$work/part$j"
  "$build/tests/bin/wex-difftest" "${args[@]}" > "$work/part$j.log" 2>&1 &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done

cat "$work"/part*.log | grep -v '^[0-9]* programs, ' || true
awk '/^[0-9]+ programs, [0-9]+ failures/ { n += $1; f += $3; if (/stopped/) s = 1 }
     END { printf "%d programs, %d failures%s\n", n, f, s ? " (stopped at the time limit)" : "" }' "$work"/part*.log
echo "failures by kind:"
grep -h '^FAIL' "$work"/part*.log | sed -E \
  -e 's/ \(reproduction: .*//' \
  -e '/cgzim status/s/^[^(]*\(([0-9]+)\) .*/message \1/' \
  -e 's/.*zimrun: run error at [^:]*: /run error: /' \
  -e 's/.*zimrun: [^:]*:[0-9]+: /simulator: /' \
  -e 's/^FAIL (seed|corpus).* expected .*/differing value/' \
  -e '/^(simulator|run error)/s/(0x[0-9A-Fa-f]+|[0-9]+)/N/g' | sort | uniq -c | sort -rn || true
exit $status
