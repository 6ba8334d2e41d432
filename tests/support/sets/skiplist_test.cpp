/*
 * Checks the skip list through its C interface: inserting, looking up, walking in order, removing,
 * copying and clearing. Keys and values are 64-bit integers, and a lookup answers 0 for an absent
 * key, so the tests store non-zero values to tell the two apart. Tests that need a list build
 * their own through one helper and destroy it at the end, so they share no state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "tests/support/sets/collect.h"
#include "support/skiplist.h"
#include "support/vector.h"

namespace {

// Null functions select the list's default hash and compare. The file and line passed on are those
// of this helper, not of the test that calls it.
skiplist *new_list(skiplist_hash_fn h = nullptr, skiplist_cmp_fn c = nullptr)
{
    return skiplist_create(h, c, nullptr, __FILE__, __LINE__);
}

// The key holds only the address, so the text behind it must stay alive as long as the list may
// compare it.
uint64_t str_key(const char *s) { return reinterpret_cast<uint64_t>(s); }

}  // namespace

TEST(Skiplist, InsertKeepsFirstValueAndLookupOfAbsentIsZero)
{
    skiplist *l = new_list();
    EXPECT_EQ(skiplist_insert(l, 7, 100, __FILE__, __LINE__), 1);
    // A second insert of the same key answers 0 and leaves 100 in place, so inserting cannot be
    // used to update a value.
    EXPECT_EQ(skiplist_insert(l, 7, 200, __FILE__, __LINE__), 0);
    EXPECT_EQ(skiplist_lookup(l, 7), 100u);
    EXPECT_EQ(skiplist_lookup(l, 8), 0u);
    EXPECT_EQ(skiplist_count(l), 1u);
    EXPECT_EQ(skiplist_haskey(nullptr, 7), 0);
    skiplist_destroy(l);
}

// With the default functions only the key's low 32 bits count, as the table
// users (pointer sets aside) rely on.
TEST(Skiplist, DefaultFunctionsOrderByLowBits)
{
    skiplist *l = new_list();
    for (uint64_t k : {5, 3, 9})
        skiplist_insert(l, k, k * 10, __FILE__, __LINE__);
    EXPECT_EQ(to_std(skiplist_keys(l)), (std::vector<uint64_t>{3, 5, 9}));
    EXPECT_EQ(to_std(skiplist_values(l)), (std::vector<uint64_t>{30, 50, 90}));
    // Adding 2^32 or 7 * 2^40 changes only the upper half of the key. Both keys therefore count as
    // 5: the insert meets a duplicate and the lookup gives 50.
    EXPECT_EQ(skiplist_insert(l, 5 + (uint64_t(1) << 32), 1, __FILE__, __LINE__), 0);
    EXPECT_EQ(skiplist_lookup(l, 5 + (uint64_t(7) << 40)), 50u);
    skiplist_destroy(l);
}

TEST(Skiplist, StringHash)
{
    EXPECT_EQ(skiplist_strhash(""), 0u);
    // 'a' is 97, and 2 * 97 = 194. For "ab" the sum is 4 * 97 + 2 * 98 = 584.
    EXPECT_EQ(skiplist_strhash("a"), 194u);
    // 4 * 'a' + 2 * 'b' == 4 * 'b' + 2 * '`'
    EXPECT_EQ(skiplist_strhash("ab"), skiplist_strhash("b`"));
}

TEST(Skiplist, EqualHashesStandInCompareOrder)
{
    skiplist *l = new_list(skiplist_strKeyHash, skiplist_strKeyCmp);
    static const char b_[] = "b`", ab[] = "ab", a[] = "a";
    // The values number the insertions, so the expected 3, 2, 1 cannot come from insertion order.
    skiplist_insert(l, str_key(b_), 1, __FILE__, __LINE__);
    skiplist_insert(l, str_key(ab), 2, __FILE__, __LINE__);
    skiplist_insert(l, str_key(a), 3, __FILE__, __LINE__);
    // "a" hashes to 194, the other two to 584; among those, compare order.
    EXPECT_EQ(to_std(skiplist_values(l)), (std::vector<uint64_t>{3, 2, 1}));
    std::string copy = "ab";   // a different pointer to equal text
    EXPECT_EQ(skiplist_lookup(l, str_key(copy.c_str())), 2u);
    EXPECT_EQ(skiplist_lookup(l, str_key("b`")), 1u);
    skiplist_destroy(l);
}

TEST(Skiplist, FloorAndNext)
{
    skiplist *l = new_list();
    for (uint64_t k : {10, 20, 30})
        skiplist_insert(l, k, k + 1, __FILE__, __LINE__);
    // Floor takes the greatest key not above the given one, next the smallest key strictly above
    // it. For 15 these are 10 and 20, stored as 11 and 21; 0 means there is no such key.
    struct {
        uint64_t key, floor, next;
    } cases[] = {
        {5, 0, 11}, {10, 11, 21}, {15, 11, 21}, {20, 21, 31}, {30, 31, 0}, {35, 31, 0},
    };
    for (auto c : cases) {
        EXPECT_EQ(skiplist_lookupFloor(l, c.key), c.floor) << c.key;
        EXPECT_EQ(skiplist_lookupNext(l, c.key), c.next) << c.key;
    }
    EXPECT_EQ(skiplist_first(l), 11u);
    skiplist_destroy(l);
}

// A long mixed run against an ordered model: order, count, removal results.
TEST(Skiplist, AgreesWithOrderedModel)
{
    skiplist *l = new_list();
    std::map<uint64_t, uint64_t> model;
    // A fixed seed repeats the same run on the same C library, so a failure can be reproduced.
    std::srand(12345);
    for (int i = 0; i < 20000; i++) {
        // Keys run from 1 to 5000, few enough for 20000 steps to hit present and absent ones.
        // Values are k * 3 + 1, never 0, so a removal answering 0 can only mean an absent key.
        uint64_t k = 1 + static_cast<uint64_t>(std::rand() % 5000);
        if (std::rand() % 3 == 0) {
            auto it = model.find(k);
            uint64_t expect = it == model.end() ? 0 : it->second;
            ASSERT_EQ(skiplist_remove(l, k), expect);
            model.erase(k);
        } else {
            // The map's emplace also keeps the first value, which makes its result comparable with
            // that of the list's insert.
            int added = model.emplace(k, k * 3 + 1).second ? 1 : 0;
            ASSERT_EQ(skiplist_insert(l, k, k * 3 + 1, __FILE__, __LINE__), added);
        }
    }
    ASSERT_EQ(skiplist_count(l), model.size());
    std::vector<uint64_t> keys;
    for (auto &kv : model)
        keys.push_back(kv.first);
    EXPECT_EQ(to_std(skiplist_keys(l)), keys);
    EXPECT_GT(skiplist_level(l), 2u);
    EXPECT_LE(skiplist_level(l), 16u);

    // Copied before the clear, so the later key check fails if the two lists share nodes.
    skiplist *c = skiplist_copy(l);
    skiplist_clear(l);
    EXPECT_EQ(skiplist_count(l), 0u);
    EXPECT_EQ(skiplist_level(l), 1u);
    EXPECT_EQ(skiplist_lookup(l, keys[0]), 0u);
    EXPECT_EQ(skiplist_insert(l, 42, 43, __FILE__, __LINE__), 1);
    EXPECT_EQ(skiplist_lookup(l, 42), 43u);
    // The copy is independent of the cleared original.
    EXPECT_EQ(to_std(skiplist_keys(c)), keys);
    skiplist_destroy(c);
    skiplist_destroy(l);
}

TEST(Skiplist, ForeachVisitsInOrder)
{
    skiplist *l = new_list();
    for (uint64_t k : {3, 1, 2})
        skiplist_insert(l, k, k * 100, __FILE__, __LINE__);
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    // The lambda captures nothing, so it can serve as a plain function pointer; the vector reaches
    // it through the untyped argument.
    skiplist_foreach(l, &seen, [](void *arg, uint64_t k, uint64_t v) {
        static_cast<std::vector<std::pair<uint64_t, uint64_t>> *>(arg)->emplace_back(k, v);
    });
    EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 100}, {2, 200}, {3, 300}}));
    skiplist_destroy(l);
}
