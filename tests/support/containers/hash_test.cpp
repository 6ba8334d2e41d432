/*
 * Checks the string hash and compare functions, then the table built on them, by calling the
 * library in the test's own process. Small integers cast to pointers stand in for keys and values
 * in the walk and copy tests, so table contents can be compared as plain integer lists. Those
 * tests pass null callbacks, which makes the pointer value itself the key, and use tiny bucket
 * counts to force collisions. The expected lists therefore fix the order of buckets and chains,
 * not just membership.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hash.h"

namespace {

void *num(uintptr_t n) { return reinterpret_cast<void *>(n); }
uintptr_t val(void *p) { return reinterpret_cast<uintptr_t>(p); }

// Reads by index, so the vector's own iterators stay untouched.
std::vector<uintptr_t> all(vector *v)
{
    std::vector<uintptr_t> r;
    for (uint32_t i = 0; i < vec_size(v); i++)
        r.push_back(val(vec_get(v, i)));
    return r;
}

using Items = std::vector<uintptr_t>;

}  // namespace

TEST(Hash, StringHashes)
{
    // The hash starts at 5381 and takes hash * 33 + byte for each character: "a" gives 5381 * 33 +
    // 97 = 177670.
    const struct { const char *text; uint32_t hash; } cases[] = {
        {"", 5381u},
        {"a", 177670u},
        {"ab", 177670u * 33 + 'b'},
        {"\xE9", 5381u * 33 - 23},          // bytes above 0x7F add negative values
        {"a\xE9", 177670u * 33 - 23},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hash_string(c.text), c.hash) << c.text;
    EXPECT_EQ(hash_stringNoCase("MiXeD\xC9"), hash_string("mixed\xC9"));   // only A-Z folded
    EXPECT_EQ(hash_stricmp("Abc", "aBC"), 0);
    // Holds only if case is folded before ordering: by raw bytes 'a' (97) is above 'A' (65) and
    // the sign would flip.
    EXPECT_LT(hash_stricmp("abc", "ABD"), 0);
    EXPECT_GT(hash_stricmp("abcd", "ABC"), 0);
    EXPECT_NE(hash_strcmp("Abc", "abc"), 0);
}

TEST(Hash, InsertReplaceLookup)
{
    hash_table *h = HASH_CREATE(5, hash_string, hash_strcmp);
    // k1 and k1b hold equal text at different addresses, so a match between them must come from
    // hash_strcmp and not from the pointers.
    char k1[] = "key", k1b[] = "key", zero[] = "zero";
    EXPECT_EQ(HASH_INSERT(h, k1, num(1)), 1);
    EXPECT_EQ(HASH_INSERT(h, k1b, num(2)), 0);   // an equal key: refused
    EXPECT_EQ(val(hash_lookup(h, "key")), 1u);
    EXPECT_EQ(hash_replace(h, k1b, num(3)), 1);
    EXPECT_EQ(val(hash_lookup(h, "key")), 3u);

    // A stored 0 reads as absence; haskey tells them apart; replace cannot
    // overwrite it.
    HASH_INSERT(h, zero, num(0));
    EXPECT_EQ(hash_lookup(h, "zero"), nullptr);
    EXPECT_EQ(hash_lookup(h, "absent"), nullptr);
    EXPECT_TRUE(hash_haskey(h, "zero"));
    EXPECT_FALSE(hash_haskey(h, "absent"));
    EXPECT_EQ(hash_replace(h, zero, num(9)), 0);
    EXPECT_EQ(hash_lookup(h, "zero"), nullptr);

    // "key" and "zero": the refused insert and the replacements added nothing.
    EXPECT_EQ(hash_count(h), 2u);
    EXPECT_EQ(hash_remove(h, "absent"), nullptr);
    EXPECT_EQ(hash_count(h), 2u);
    EXPECT_EQ(val(hash_remove(h, "key")), 3u);
    EXPECT_FALSE(hash_haskey(h, "key"));
    hash_destroy(h);
    hash_destroy(nullptr);
}

namespace {

// Packs a pair into one number, key * 100 + value, so 5 with 6 becomes 506; values must stay below
// 100. Key 7 returns nonzero to end the walk.
int collect(void *arg, void *key, void *value)
{
    static_cast<Items *>(arg)->push_back(val(key) * 100 + val(value));
    return val(key) == 7 ? 42 : 0;
}

}  // namespace

TEST(Hash, ChainOrderAndWalks)
{
    // One bucket: every key collides, and walks see insertion order.
    hash_table *h = HASH_CREATE(1, nullptr, nullptr);
    for (uintptr_t k : {5, 3, 9, 1})
        HASH_INSERT(h, num(k), num(k + 1));
    // Unlinks from the middle of the chain; the rest keep their order and 8 joins at the end.
    hash_remove(h, num(9));
    HASH_INSERT(h, num(8), num(0));
    EXPECT_EQ(all(hash_keys(h)), (Items{5, 3, 1, 8}));
    EXPECT_EQ(all(hash_values(h)), (Items{6, 4, 2, 0}));
    Items seen;
    EXPECT_EQ(hash_foreach(h, &seen, collect), 0);
    EXPECT_EQ(seen, (Items{506, 304, 102, 800}));

    // Several buckets: bucket order, then chain order; a nonzero visit stops.
    hash_table *g = HASH_CREATE(3, nullptr, nullptr);
    for (uintptr_t k : {4, 7, 1, 3, 5})
        HASH_INSERT(g, num(k), num(0));
    // Matches key modulo 3: 3 in bucket 0, then 4, 7, 1 in bucket 1, then 5 in bucket 2.
    EXPECT_EQ(all(hash_keys(g)), (Items{3, 4, 7, 1, 5}));
    seen.clear();
    // The visitor's 42 is handed back, and keys 1 and 5 are never reached.
    EXPECT_EQ(hash_foreach(g, &seen, collect), 42);
    EXPECT_EQ(seen, (Items{300, 400, 700}));
}

TEST(Hash, CopyAssignClear)
{
    hash_table *a = HASH_CREATE(3, nullptr, nullptr);
    for (uintptr_t k : {1, 2, 4})
        HASH_INSERT(a, num(k), num(k * 10));
    hash_table *c = HASH_COPY(a);
    HASH_INSERT(c, num(5), num(50));
    EXPECT_EQ(hash_count(a), 3u);
    EXPECT_EQ(all(hash_keys(c)), (Items{1, 4, 2, 5}));

    // Assign into a table of another size takes the source's buckets.
    hash_table *d = HASH_CREATE(11, nullptr, nullptr);
    HASH_INSERT(d, num(99), num(1));
    EXPECT_EQ(HASH_ASSIGN(d, a), d);
    // The source's 3 buckets list 1, 4, 2; with 11 buckets kept the order would be 1, 2, 4.
    EXPECT_EQ(all(hash_keys(d)), all(hash_keys(a)));
    EXPECT_FALSE(hash_haskey(d, num(99)));
    EXPECT_EQ(val(hash_lookup(d, num(4))), 40u);

    EXPECT_EQ(HASH_ASSIGN(d, nullptr), nullptr);   // destroys d
    hash_table *e = HASH_ASSIGN(nullptr, a);
    EXPECT_EQ(hash_count(e), 3u);

    // e was assigned from a but must keep its entries, and a must accept inserts after clearing.
    hash_clear(a);
    EXPECT_EQ(hash_count(a), 0u);
    EXPECT_FALSE(hash_haskey(a, num(1)));
    EXPECT_EQ(hash_count(e), 3u);
    HASH_INSERT(a, num(1), num(7));
    EXPECT_EQ(val(hash_lookup(a, num(1))), 7u);
}
