// Probe commands of the ordered containers: calls whose failed checks end the
// process, and the tracked skip-list trace.
#include <cstdio>
#include <cstdlib>

#include "support/bitset.h"
#include "support/matrix.h"
#include "support/numset.h"
#include "tests/tools/probe/probe.h"
#include "support/ptrset.h"
#include "support/set.h"
#include "support/skiplist.h"

static uint64_t number(const char *text) { return std::strtoull(text, nullptr, 0); }

// bitset-add N...: adds each number, then prints the members.
static int cmd_bitset_add(int argc, char **argv)
{
    bitset *s = nullptr;
    for (int i = 1; i < argc; i++)
        bitset_add(&s, static_cast<uint32_t>(number(argv[i])));
    for (uint32_t n = bitset_first(s); n != BITSET_NONE; n = bitset_iterNext(s))
        std::printf("%u\n", n);
    bitset_iterEnd(s, 0);
    return 0;
}
PROBE_COMMAND("bitset-add", cmd_bitset_add);

// set-add N...: adds each number to a set, then prints them in set order.
static int cmd_set_add(int argc, char **argv)
{
    set *s = set_create(nullptr);
    for (int i = 1; i < argc; i++)
        set_add(s, number(argv[i]));
    set_iterBegin(s);
    uint64_t m = 0;
    while (set_iterEnd(s, set_iterHasNext(s) ? (m = set_iterNext(s), 1) : 0))
        std::printf("%llu\n", static_cast<unsigned long long>(m));
    return 0;
}
PROBE_COMMAND("set-add", cmd_set_add);

// numset-add N...
static int cmd_numset_add(int argc, char **argv)
{
    numset *s = numset_create();
    for (int i = 1; i < argc; i++)
        numset_add(s, number(argv[i]));
    std::printf("%d\n", numset_contains(s, 0));
    return 0;
}
PROBE_COMMAND("numset-add", cmd_numset_add);

// ptrset-hasnext: asks for the next member without a begun iteration.
static int cmd_ptrset_hasnext(int, char **)
{
    ptrset *s = ptrset_create(nullptr);
    ptrset_add(s, 0x1000);
    return ptrset_iterHasNext(s);
}
PROBE_COMMAND("ptrset-hasnext", cmd_ptrset_hasnext);

// matrix-get: a two-dimensional matrix read with three indices.
static int cmd_matrix_get(int, char **)
{
    matrix *m = matrix_create(2);
    return static_cast<int>(matrix_get(m, 1, 2, 3));
}
PROBE_COMMAND("matrix-get", cmd_matrix_get);

// skiplist-trace: a tracked list with two keys of one hash, then the master
// list of tracked lists.
static int cmd_skiplist_trace(int, char **)
{
    skiplist_setTracking(1);
    skiplist *l = skiplist_create(skiplist_strKeyHash, skiplist_strKeyCmp, nullptr, "probe.c", 7);
    skiplist_create(nullptr, nullptr, nullptr, "probe.c", 9);
    static const char a[] = "ab", b[] = "b`";
    skiplist_insert(l, reinterpret_cast<uint64_t>(a), 1, "caller.c", 3);
    skiplist_insert(l, reinterpret_cast<uint64_t>(b), 2, "caller.c", 4);
    skiplist_destroy(l);
    skiplist_dumpMasterList();
    return 0;
}
PROBE_COMMAND("skiplist-trace", cmd_skiplist_trace);
