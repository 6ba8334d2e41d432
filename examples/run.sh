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

# The ZIM family drivers, the TUK GNU tools and the librarian are outside the
# suite: a copy of the installation with the recording stand-in under their
# names shows what each build hands on.
inst="$(mktemp -d)"
trap 'rm -rf "$inst"' EXIT
cp -r "$build/stage/wex8" "$inst/"
v="$inst/wex8/v2.29"
mkdir -p "$inst/log" "$v/zim/bin" "$v/tuk/bin"
for tool in zimc zimc18 libwright; do cp "$build/tests/bin/wex-standin" "$v/zim/bin/$tool"; done
for tool in tuk-gcc tuk-ar; do cp "$build/tests/bin/wex-standin" "$v/tuk/bin/$tool"; done
printf 'int main(void) { return 0; }\n' > "$inst/main.c"
show() { tr '\0' '\n' < "$inst/log/$1.argv" | sed 's/^/    /'; }

(
export WEX_STANDIN_DIR="$inst/log" TEMP="$inst"
cd "$inst"
echo
echo "== ZIM build: wex8-cc -v -mcpu=16x100 main.c (wex8-cc -> wex8 -> zimc)"
"$v/bin/wex8-cc" -v -mcpu=16x100 main.c
echo "-- zimc was given:"; show zimc
echo
echo "== ZIM high-end build: wex8-cc -mcpu=18x400 -c main.c (wex8 chooses zimc18)"
"$v/bin/wex8-cc" -mcpu=18x400 -c main.c
echo "-- zimc18 was given:"; show zimc18
echo
echo "== TUK build: wex8-cc -v -mcpu=tukqx8 -O2 main.c -o main.elf (wex8-cc -> tuk-gcc)"
"$v/bin/wex8-cc" -v -mcpu=tukqx8 -O2 main.c -o main.elf
echo "-- tuk-gcc's command file:"; sed 's/^/    /' "$inst/log/tuk-gcc.cmd"
echo
echo "== librarian driver"
"$v/bin/wex8-ar" -v --target tukqx8 rcs libx.a x.o
echo
echo "== installation self test"
"$v/bin/wex8-cc" -v --selfinit
"$v/bin/wex8-cc" --selftest 2>&1 | perl -0pe 's/(zimc18|zimc|tuk-gcc): ran\n//g; s/[^\t\n\x08]+\x08+ +\x08+//g'
)

echo
echo "== device data: the high-end device 18x400 as the chip files describe it (first lines)"
"$build/tests/bin/wex-chipdump" --instdir "$build/stage/wex8/v2.29" 18x400 | sed -n 1,20p

work="$inst/work"
mkdir -p "$work"
echo
echo "== code generator: cgzim on the least program (an empty main) for the mid-range device 16x100 (assembly header)"
"$bin/cgzim" -PZIM16x100 -A"$work/empty.as" "$here/empty.ir1"
cat "$work/empty.as"
echo
echo "== code generator: cgzim reads a whole program (counter.ir1: declarations, two functions)"
"$bin/cgzim" -PZIM16x100 -A"$work/counter.as" "$here/counter.ir1"
echo "cgzim exit status: $?"

echo
echo "== assembler: aszim18 assembles loop.as for 18x400 into an object, with a cross-reference file"
cp "$here/loop.as" "$work/"
(cd "$work" && "$bin/aszim18" -mcpu=18x400 -C loop.as)
cat "$work/loop.crf"
echo "-- the object file loop.obj, record by record"
"$build/tests/bin/wex-objdump" "$work/loop.obj"

echo
echo "== link-time outliner: tuk-pa"
"$bin/tuk-pa" --version

echo
echo "== link-time outliner: tuk-pa -s -v -k on the TUK example (app.o, libmotifs.a)"
cp "$here/tuk/app.o" "$here/tuk/libmotifs.a" "$work/"
(cd "$work" && "$bin/tuk-pa" -s -v -k app.o libmotifs.a | grep -v '^Skipping' | sed 's/elapsed time: .*/elapsed time: .../')
ls "$work"/__pa_temp_*
echo
echo "== link-time outliner as the link step: tuk-pa -- <stand-in linker> -v -o app.elf app.o libmotifs.a"
(cd "$work" && "$bin/tuk-pa" -- "$build/tests/bin/pa-stand-in-ld" -v -o app.elf app.o libmotifs.a)
echo "-- the stand-in linker's output file (what the final link was given):"; cat "$work/app.elf"
