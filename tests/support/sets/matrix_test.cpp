/*
 * Checks a sparse table that maps a tuple of indices to a number, with the tuple length fixed at
 * creation. Setting returns the value it replaces, and 0 stands for an absent entry in both
 * setting and reading. The tests cover replacement, clearing, the order of listed values, mixed
 * index types and tuples built to collide.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/matrix.h"
#include "tests/support/sets/collect.h"
#include "support/vector.h"


TEST(Matrix, SetReplacesAndReportsOldValue)
{
    matrix *m = matrix_create(2);
    EXPECT_EQ(matrix_get(m, 1, 2), 0u);
    EXPECT_EQ(matrix_set(m, 10, 1, 2), 0u);
    EXPECT_EQ(matrix_set(m, 20, 1, 2), 10u);
    // Same index sum, different tuple.
    EXPECT_EQ(matrix_set(m, 30, 2, 1), 0u);
    EXPECT_EQ(matrix_get(m, 1, 2), 20u);
    EXPECT_EQ(matrix_get(m, 2, 1), 30u);
    matrix_clear(m);
    EXPECT_EQ(matrix_get(m, 1, 2), 0u);
    EXPECT_EQ(matrix_set(m, 40, 1, 2), 0u);
    EXPECT_EQ(matrix_get(m, 1, 2), 40u);
    matrix_destroy(m);
}

TEST(Matrix, ValuesInIndexSumThenLastIndexOrder)
{
    // The index sums are 5, 2, 3 and 3; c and d tie at 3, and their last indices 0 and 3 put c
    // first.
    matrix *m = matrix_create(2);
    matrix_set(m, 'a', 0, 5);
    matrix_set(m, 'b', 1, 1);
    matrix_set(m, 'c', 3, 0);
    matrix_set(m, 'd', 0, 3);
    EXPECT_EQ(to_std(matrix_values(m)), (std::vector<uint64_t>{'b', 'c', 'd', 'a'}));
    matrix_destroy(m);
}

TEST(Matrix, PointerAndStringIndices)
{
    static const char *names[] = {"x", "y"};
    int objects[2];
    matrix *m = matrix_create(3);
    matrix_set(m, 7, names[0], &objects[1], 4);
    EXPECT_EQ(matrix_get(m, names[0], &objects[1], 4), 7u);
    EXPECT_EQ(matrix_get(m, names[1], &objects[1], 4), 0u);
    matrix_destroy(m);
}

// Tuples that share their hash and whose indices lie far apart, or differ only
// above bit 31, are all kept apart and found again.
TEST(Matrix, FarApartIndicesAreDistinctTuples)
{
    matrix *m = matrix_create(2);
    const uint32_t sum = 0x1234;
    std::vector<std::pair<uint64_t, uint64_t>> keys;
    for (uint64_t i = 0; i < 300; i++) {
        // The low halves of a and b always add up to 0x1234 modulo 2^32. For i = 1, a is
        // 0x1002D000000 and b is 0x2D3001234.
        uint64_t a = i * 0x2D000000ull + (i % 5) * (uint64_t(1) << 40);
        uint64_t b = uint32_t(sum - uint32_t(a)) | ((i % 3) << 33);
        keys.emplace_back(a, b);
    }
    // Values start at 1 because 0 would look like an absent entry.
    for (size_t i = 0; i < keys.size(); i++)
        ASSERT_EQ(matrix_set(m, i + 1, keys[i].first, keys[i].second), 0u) << i;
    for (size_t i = 0; i < keys.size(); i++)
        EXPECT_EQ(matrix_get(m, keys[i].first, keys[i].second), i + 1) << i;
    EXPECT_EQ(to_std(matrix_values(m)).size(), keys.size());
    matrix_destroy(m);

    matrix *one = matrix_create(1);
    matrix_set(one, 1, 5);
    EXPECT_EQ(matrix_get(one, 5 + (uint64_t(1) << 32)), 0u);
    matrix_destroy(one);
}
