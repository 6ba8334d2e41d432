#!/usr/bin/env bash
# Set up, build with AddressSanitizer and UBSan, and run the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build-test"
"$here/scripts/setup.sh" "$build" -DWEX_SANITIZE=ON
# The programs free what they hold by ending, as designed; leak reports would
# only list that.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --no-tests=error
