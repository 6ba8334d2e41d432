#!/usr/bin/env bash
# Set up, build, and run the suite's programs on the bundled example input.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build"
"$here/scripts/setup.sh" "$build"
"$here/examples/run.sh" "$build"
