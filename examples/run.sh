#!/usr/bin/env bash
# Runs the built programs on the bundled examples.
#   examples/run.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$1"
bin="$build/stage/wex8/v2.29/bin"
probe="$build/tests/bin/wex-probe-drv"

echo "== support library (flavour of the drivers' build)"
"$probe" flavour

echo "== support library: the five most frequent words of the README (hash tables, tally tables, string cache)"
"$probe" tally-words "$here/../README.md" 5
