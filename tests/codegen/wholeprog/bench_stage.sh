#!/usr/bin/env bash
# Benchmark of the whole-program stage (not a test): cgzim on generated
# programs of the given numbers of statements, with wall time and peak memory.
#   bench_stage.sh BUILD_DIR [STATEMENTS...]      (default 1000 10000 100000)
# Each program has functions of 50 statements over a few globals, called as a
# binary tree from main.
set -euo pipefail
build="${1:?build directory}"; shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)
cgzim="$build/stage/wex8/v2.29/bin/cgzim"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

generate() {
    local n="$1" out="$2"
    awk -v n="$n" 'BEGIN {
        print "Version 4.0"; print "\"1 bench.c"
        for (g = 0; g < 8; g++) print "[v _g" g " `i 1 E ]"
        per = 50; funcs = int((n + per - 1) / per)
        for (f = funcs - 1; f >= 0; f--) {
            print "[v _f" f " `(v 1 E0 ]"; print "{"
            print "[v _f" f "_t `i 1 A ]"
            for (s = 0; s < per && f * per + s < n; s++) {
                a = (f + s) % 8; b = (f * 3 + s) % 8
                if (s % 5 == 0) print "[e = _f" f "_t + _g" a " -> " s " `i ]"
                else print "[e = _g" a " + _g" b " _f" f "_t ]"
            }
            if (2 * f + 1 < funcs) print "[e ( _f" 2 * f + 1 " .. ]"
            if (2 * f + 2 < funcs) print "[e ( _f" 2 * f + 2 " .. ]"
            print "[e :U " f + 1 " ]"; print "}"
        }
        print "[v _main `(v 1 E0 ]"; print "{"; print "[e ( _f0 .. ]"; print "[e :U 0 ]"; print "}"
    }' > "$out"
}

printf '%10s %10s %12s\n' statements seconds peak_KiB
for n in "${sizes[@]}"; do
    generate "$n" "$work/p$n.ir1"
    /usr/bin/time -f '%e %M' -o "$work/t$n" "$cgzim" -PZIM16x200 -A"$work/p$n.as" "$work/p$n.ir1" \
        > /dev/null 2> "$work/e$n" || { echo "cgzim failed on $n statements:"; head -5 "$work/e$n"; }
    read -r secs kib < "$work/t$n"
    printf '%10s %10s %12s\n' "$n" "$secs" "$kib"
done
