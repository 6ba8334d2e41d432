#!/usr/bin/env bash
# Times aszim18 on generated sources of 10^5 and 10^6 lines (object output,
# no optimisation) and reports lines per second and peak memory. Not part of
# the test suite: run it by hand on an optimised build.
#   tests/assembler/obj/bench_assemble.sh BUILD_DIR [LINES...]
set -euo pipefail
build="$(cd "$1" && pwd)"
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)
asm="$build/stage/wex8/v2.29/bin/aszim18"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# 32 lines per block: a psect per 1024 blocks, labels, file-register and
# literal instructions, short and relocated branches, calls to externals,
# data and a CONFIG-free body, so that layout, encoding, relocations and
# line-number records all take part.
gen() {
    awk -v lines="$1" 'BEGIN {
        print "\tglobal\t_ext"
        n = 1
        for (b = 0; n < lines; b++) {
            if (b % 1024 == 0) { printf "\tpsect\ttext%d,class=CODE,reloc=2\n", b / 1024; n++ }
            printf "L%d:\n", b
            print "\tmovlw\t5"
            print "\tmovwf\t0x20, c"
            print "\taddwf\t0x21, f, c"
            print "\tdecfsz\t0x22, f, c"
            printf "\tbra\tL%d\n", b
            print "\tclrf\t0x23, c"
            print "\tincf\t0x24, w, c"
            print "\tcall\t_ext"
            print "\tbsf\t0x25, 3, c"
            print "\tbcf\t0x25, 4, c"
            print "\tbtfsc\t0x26, 0, c"
            printf "\tgoto\tL%d\n", b
            print "\tmovff\t0x30, 0x31"
            print "\tlfsr\t0, 0x100"
            print "\tiorlw\t0x0F"
            print "\tandlw\t0xF0"
            print "\txorlw\t0x55"
            print "\tsublw\t3"
            print "\tnop"
            print "\trlcf\t0x27, f, c"
            print "\trrcf\t0x27, f, c"
            print "\tswapf\t0x28, f, c"
            print "\tcomf\t0x29, w, c"
            print "\tnegf\t0x2A, c"
            print "\tsetf\t0x2B, c"
            print "\ttstfsz\t0x2C, c"
            print "\tmulwf\t0x2D, c"
            print "\tcpfseq\t0x2E, c"
            printf "\tbz\tL%d\n", b
            print "\tdb\t1, 2, 3, 4"
            print "\treturn"
            n += 32
        }
    }' > "$2"
}

printf '%-10s %10s %12s %14s %12s\n' lines seconds lines/s "peak KiB" "object B"
for n in "${sizes[@]}"; do
    src="$work/b$n.as"
    gen "$n" "$src"
    real=$(wc -l < "$src")
    /usr/bin/time -f '%e %M' -o "$work/time" "$asm" -mcpu=18x400 "-O$work/b$n.obj" "$src" > /dev/null 2> "$work/err" || {
        echo "aszim18 failed on $n lines:"; head -5 "$work/err"; exit 1; }
    read -r secs kib < "$work/time"
    rate=$(awk -v l="$real" -v s="$secs" 'BEGIN { printf "%.0f", (s > 0 ? l / s : 0) }')
    printf '%-10s %10s %12s %14s %12s\n' "$real" "$secs" "$rate" "$kib" "$(stat -c %s "$work/b$n.obj")"
done
