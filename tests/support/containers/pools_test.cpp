#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/freecache.h"
#include "support/stringcache.h"
#include "support/tally_table.h"

TEST(Freecache, KeepsAtMostMaxAndHandsBackZeroed)
{
    freecache *fc = freecache_create(32, 2);
    void *o[3];
    for (void *&p : o) {
        p = freecache_alloc(fc);
        memset(p, 0xAB, 32);
    }
    EXPECT_EQ(freecache_free(fc, o[0]), 1u);
    EXPECT_EQ(freecache_free(fc, o[1]), 2u);
    EXPECT_TRUE(freecache_isFull(fc));
    EXPECT_EQ(freecache_free(fc, o[2]), 0u);   // over the cap: back to the heap
    EXPECT_EQ(freecache_numFree(fc), 2u);

    void *a = freecache_alloc(fc), *b = freecache_alloc(fc);
    EXPECT_EQ(a, o[1]);   // most recently freed first
    EXPECT_EQ(b, o[0]);
    const char zeros[32] = {};
    EXPECT_EQ(memcmp(a, zeros, 32), 0);
    EXPECT_EQ(memcmp(b, zeros, 32), 0);
    EXPECT_TRUE(freecache_isEmpty(fc));
    EXPECT_EQ(freecache_maxFree(fc), 2u);
    free(a);
    free(b);
    EXPECT_EQ(freecache_destroy(fc), 0);

    EXPECT_EQ(freecache_alloc(nullptr), nullptr);
    EXPECT_TRUE(freecache_isEmpty(nullptr));
    EXPECT_TRUE(freecache_isFull(nullptr));
    EXPECT_EQ(freecache_numFree(nullptr), 0u);
    EXPECT_EQ(freecache_destroy(nullptr), 0);
}

TEST(Freecache, Print)
{
    freecache *fc = freecache_create(16, 4);
    void *p = freecache_alloc(fc);
    freecache_free(fc, p);
    testing::internal::CaptureStderr();
    freecache_print(fc);
    std::string err = testing::internal::GetCapturedStderr();
    char expect[256];
    snprintf(expect, sizeof expect, "Freecache: %p\n\tobj_size: 16\n\tnum_free: 1\n\tmax_free: 4\n\tfree_list:\n\t\t[%p]\n",
             static_cast<void *>(fc), p);
    EXPECT_EQ(err, expect);
    freecache_destroy(fc);
}

namespace {

std::string top_keys(tally_table *t)
{
    std::string r;
    vector *top = tally_topList(t);
    for (uint32_t i = 0; i < vec_size(top); i++) {
        auto *e = static_cast<tally_entry *>(vec_get(top, i));
        r += static_cast<const char *>(e->key) + std::string("=") + std::to_string(e->count) + " ";
    }
    return r;
}

void *key(const char *k) { return const_cast<char *>(sc_intern(k)); }

}  // namespace

TEST(Tally, TopListFollowsCounts)
{
    tally_table *t = tally_create(13, 2, hash_string, nullptr);
    EXPECT_EQ(tally_top(t), nullptr);
    EXPECT_EQ(tally_add(t, key("k1")), 1u);
    for (const char *k : {"k1", "k2", "k3", "k3", "k3"})
        tally_add(t, key(k));
    EXPECT_EQ(top_keys(t), "k3=3 k1=2 ");
    EXPECT_EQ(tally_top(t), key("k3"));

    // Two keys of count 3: a key reaching 4 replaces the last of them and
    // stands first. Which one is last is the sort's tie order (a sort of two
    // equal entries swaps them), kept from run to run.
    tally_add(t, key("k1"));
    EXPECT_EQ(top_keys(t), "k1=3 k3=3 ");
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(tally_add(t, key("k4")), static_cast<uint32_t>(i + 1));
    EXPECT_EQ(top_keys(t), "k1=3 k3=3 ");   // not above the last: unchanged
    tally_add(t, key("k4"));
    EXPECT_EQ(top_keys(t), "k4=4 k1=3 ");
    EXPECT_EQ(tally_topListSize(t), 2u);
    EXPECT_EQ(hash_count(tally_hashTable(t)), 4u);

    tally_clear(t);
    EXPECT_EQ(tally_top(t), nullptr);
    EXPECT_EQ(hash_count(tally_hashTable(t)), 0u);
    EXPECT_EQ(tally_add(t, key("k1")), 1u);
    tally_destroy(t);
    tally_destroy(nullptr);
    EXPECT_EQ(tally_topList(nullptr), nullptr);
}

TEST(Tally, KeyComparatorOrdersTiesByKey)
{
    // The comparator is given keys (here case-insensitive names), not the
    // top-list slots that hold the entries.
    tally_table *t = tally_create(13, 3, hash_stringNoCase, hash_stricmp);
    for (const char *k : {"Zeta", "beta", "Alpha"})
        tally_add(t, key(k));
    EXPECT_EQ(top_keys(t), "Alpha=1 beta=1 Zeta=1 ");
    tally_add(t, key("Zeta"));
    EXPECT_EQ(top_keys(t), "Zeta=2 Alpha=1 beta=1 ");
    tally_destroy(t);
}
