#!/usr/bin/env bash
# The long differential run: a seed range on every baseline/mid-range device
# and the whole corpus on every device its tables name, for at most a given
# time. Failing programs are reduced and kept in the work directory.
#
#   tests/tools/irgen/long_run.sh BUILD_DIR [FIRST-LAST] [SECONDS] [WORK_DIR]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:?usage: long_run.sh BUILD_DIR [FIRST-LAST] [SECONDS] [WORK_DIR]}"
seeds="${2:-1-1000}"
limit="${3:-3600}"
work="${4:-$(mktemp -d "${TMPDIR:-/tmp}/difftest.XXXXXX")}"
mkdir -p "$work"
stage="$(ls -d "$build"/stage/wex8/v*/ | head -n 1)"
echo "reproductions go to $work"
exec "$build/tests/bin/wex-difftest" --cgzim "$stage/bin/cgzim" --zimrun "$build/tests/bin/zimrun" \
  --instdir "$stage" --seeds "$seeds" --time-limit "$limit" --work "$work" \
  --corpus "$here/corpus/operators.txt"
