// Probe commands of the container modules: precondition failures, fatal
// allocation failure, tracking dumps and string-cache settings that must be
// made before first use.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/freecache.h"
#include "support/hash.h"
#include "tests/tools/probe/probe.h"
#include "support/stringcache.h"
#include "support/tally_table.h"
#include "support/vector.h"

namespace {

void *num(uintptr_t n) { return reinterpret_cast<void *>(n); }

// vec-check CASE: breaks one vector precondition (the process aborts).
int cmd_vec_check(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    std::string c = argv[1];
    vector *v = VEC_CREATE();
    if (c == "null-append")
        vec_append(nullptr, num(1));
    else if (c == "iter-unbegun")
        vec_iterNext(v);
    else if (c == "end-null-more")
        vec_iterEnd(nullptr, 1);
    else if (c == "append-all-null")
        vec_appendAll(v, nullptr);
    else if (c == "destroyed") {
        vec_setTracking(1);
        vector *t = VEC_CREATE();
        vec_destroy(t);
        vec_append(t, num(1));
    } else
        return 2;
    return 0;
}
PROBE_COMMAND("vec-check", cmd_vec_check);

int cmd_hash_check(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    std::string c = argv[1];
    if (c == "size-zero")
        HASH_CREATE(0, nullptr, nullptr);
    else if (c == "destroyed") {
        hash_setTracking(1);
        hash_table *h = HASH_CREATE(5, nullptr, nullptr);
        hash_destroy(h);
        HASH_INSERT(h, num(1), num(2));
    } else
        return 2;
    return 0;
}
PROBE_COMMAND("hash-check", cmd_hash_check);

int cmd_freecache_check(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    std::string c = argv[1];
    if (c == "size-zero")
        freecache_create(0, 4);
    else if (c == "max-zero")
        freecache_create(16, 0);
    else if (c == "size-small")
        freecache_create(4, 4);
    else if (c == "free-null")
        freecache_free(freecache_create(16, 4), nullptr);
    else
        return 2;
    return 0;
}
PROBE_COMMAND("freecache-check", cmd_freecache_check);

// mem-alloc BYTES: asks for a block and says "ok".
int cmd_mem_alloc(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    void *p = mem_alloc(strtoull(argv[1], nullptr, 0));
    std::printf("ok\n");
    free(p);
    return 0;
}
PROBE_COMMAND("mem-alloc", cmd_mem_alloc);

// vec-dump: a few tracked vectors from known sites, then the master list
// (to stderr, where the default trace writer puts it).
int cmd_vec_dump(int, char **)
{
    vector *untracked = vec_create("u.c", 1);
    vec_setTracking(1);
    vector *a = vec_create("a.c", 10);
    vector *b = vec_create("a.c", 10);
    vector *c = vec_createSized(3, "b.c", 20);
    for (uintptr_t i = 0; i < 11; i++)
        vec_append(a, num(i));
    vec_append(b, num(1));
    vec_append(c, num(1));
    vector *d = vec_copy(a, "c.c", 30);
    vec_copy(untracked, "x.c", 40);
    vec_destroy(b);
    (void)d;
    vec_dumpMasterList();
    return 0;
}
PROBE_COMMAND("vec-dump", cmd_vec_dump);

int cmd_hash_dump(int, char **)
{
    hash_dumpMasterList();   // nothing tracked yet: no output
    hash_setTracking(1);
    hash_table *one = hash_create(1, nullptr, nullptr, "one.c", 5);
    hash_table *str = hash_create(7, hash_string, hash_strcmp, "str.c", 6);
    HASH_INSERT(one, num(1), num(10));
    hash_insert(one, num(2), num(20), "caller.c", 99);
    hash_insert(one, num(3), num(30), "caller.c", 100);
    HASH_INSERT(str, const_cast<char *>("k"), num(1));
    hash_destroy(str);
    hash_dumpMasterList();
    return 0;
}
PROBE_COMMAND("hash-dump", cmd_hash_dump);

// sc-limit N TEXT...: with the entry limit N, says for each text whether
// interning it again gives the same string ("1") or a fresh copy ("0").
int cmd_sc_limit(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    sc_setLimit(static_cast<uint32_t>(strtoul(argv[1], nullptr, 0)));
    for (int i = 2; i < argc; i++) {
        const char *a = sc_intern(argv[i]);
        std::printf("%s=%d\n", argv[i], a == sc_intern(argv[i]));
    }
    return 0;
}
PROBE_COMMAND("sc-limit", cmd_sc_limit);

// sc-nocache: caching switched off before first use.
int cmd_sc_nocache(int, char **)
{
    sc_setBuckets(0);
    char *owned = strdup("owned");
    std::printf("same=%d owned=%d\n", sc_intern("x") == sc_intern("x"), sc_internOwned(owned) == owned);
    return 0;
}
PROBE_COMMAND("sc-nocache", cmd_sc_nocache);

// tally-words FILE [TOP]: reads FILE line by line, counts its words in a
// tally table and prints the distinct-word count and the most frequent words.
int cmd_tally_words(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    FILE *in = fopen(argv[1], "r");
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    uint32_t top = argc > 2 ? static_cast<uint32_t>(strtoul(argv[2], nullptr, 10)) : 5;
    tally_table *t = tally_create(101, top, hash_string, hash_strcmp);
    while (const char *line = sc_readLine(in)) {
        vector *words = sc_split(sc_toLower(line), " \t\r\n.,;:!?()\"'`");
        vec_iterBegin(words);
        while (vec_iterEnd(words, vec_iterHasNext(words)))
            tally_add(t, vec_iterNext(words));
        vec_destroy(words);
    }
    fclose(in);
    std::printf("%u distinct words\n", hash_count(tally_hashTable(t)));
    vector *list = tally_topList(t);
    vec_iterBegin(list);
    while (vec_iterEnd(list, vec_iterHasNext(list))) {
        auto *e = static_cast<tally_entry *>(vec_iterNext(list));
        std::printf("%6u %s\n", e->count, static_cast<const char *>(e->key));
    }
    tally_destroy(t);
    return 0;
}
PROBE_COMMAND("tally-words", cmd_tally_words);

}  // namespace
