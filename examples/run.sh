#!/usr/bin/env bash
# Runs the built programs on the bundled examples.
#   examples/run.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$1" && pwd)"
bin="$build/stage/wex8/v2.29/bin"
probe="$build/tests/bin/wex-probe-drv"

echo "== support library (flavour of the drivers' build)"
"$probe" flavour

echo "== support library: the five most frequent words of the README (hash tables, tally tables, string cache)"
"$probe" tally-words "$here/../README.md" 5

echo
echo "== compiler driver: the installation's devices"
"$bin/wex8-cc" -mprint-devices

# The ZIM family driver and the TUK GNU tools are outside the suite: a copy of
# the installation with the recording stand-in under their names shows what
# each build hands on.
inst="$(mktemp -d)"
trap 'rm -rf "$inst"' EXIT
cp -r "$build/stage/wex8" "$inst/"
mkdir -p "$inst/log" "$inst/wex8/v2.29/zim/bin"
cp "$build/tests/bin/wex-standin" "$inst/wex8/v2.29/zim/bin/wex8"
printf 'int main(void) { return 0; }\n' > "$inst/main.c"

echo
echo "== compiler driver: a mid-range ZIM build (16x100), handed to wex8 through a command file"
(cd "$inst" && WEX_STANDIN_DIR="$inst/log" TEMP="$inst" "$inst/wex8/v2.29/bin/wex8-cc" -v -mcpu=16x100 main.c)
echo "-- the command file wex8 was given:"
cat "$inst/log/wex8.cmd"

echo
echo "== device data: the high-end device 18x400 as the chip files describe it (first lines)"
"$build/tests/bin/wex-chipdump" --instdir "$build/stage/wex8/v2.29" 18x400 | sed -n 1,20p

work="$inst/work"
mkdir -p "$work"
echo
echo "== code generator: cgzim on an empty program for the mid-range device 16x100 (assembly header)"
"$bin/cgzim" -PZIM16x100 -A"$work/empty.as" "$here/empty.ir1"
cat "$work/empty.as"

echo
echo "== assembler: aszim18 with a cross-reference file for 18x400"
cp "$here/loop.as" "$work/"
(cd "$work" && "$bin/aszim18" -mcpu=18x400 -C loop.as)
cat "$work/loop.crf"

echo
echo "== link-time outliner: tuk-pa"
"$bin/tuk-pa" --version
