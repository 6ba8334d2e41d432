#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/osdep.h"
#include "support/vector.h"

namespace {

void *num(uintptr_t n) { return reinterpret_cast<void *>(n); }
uintptr_t val(void *p) { return reinterpret_cast<uintptr_t>(p); }

vector *make(std::initializer_list<uintptr_t> xs)
{
    vector *v = VEC_CREATE();
    for (uintptr_t x : xs)
        vec_append(v, num(x));
    return v;
}

std::vector<uintptr_t> items(vector *v)
{
    std::vector<uintptr_t> r;
    vec_iterBegin(v);
    while (vec_iterEnd(v, vec_iterHasNext(v)))
        r.push_back(val(vec_iterNext(v)));
    return r;
}

using Items = std::vector<uintptr_t>;

}  // namespace

TEST(Vector, NullReadsAsEmpty)
{
    EXPECT_EQ(vec_size(nullptr), 0u);
    EXPECT_TRUE(items(nullptr).empty());
    EXPECT_EQ(vec_iterEnd(nullptr, 0), 0u);
    EXPECT_EQ(vec_first(nullptr), nullptr);
    EXPECT_EQ(vec_iterNext(nullptr), nullptr);
    EXPECT_EQ(vec_copy(nullptr, __FILE__, __LINE__), nullptr);
    vec_destroy(nullptr);
}

TEST(Vector, GrowthDoublesFromInitialCapacity)
{
    vector *v = VEC_CREATE();
    EXPECT_EQ(vec_capacity(v), 0u);
    const std::pair<int, uint32_t> steps[] = {{1, 10}, {10, 10}, {11, 20}, {20, 20}, {21, 40}};
    int done = 0;
    for (auto [appends, cap] : steps) {
        for (; done < appends; done++)
            vec_append(v, num(static_cast<uintptr_t>(done)));
        EXPECT_EQ(vec_capacity(v), cap) << appends << " appends";
    }
    vector *s = VEC_CREATE_SIZED(3);
    for (int i = 0; i < 4; i++)
        vec_append(s, nullptr);
    EXPECT_EQ(vec_capacity(s), 6u);
    // vec_set far out grows straight to the first doubling past the index.
    vec_set(s, num(9), 50);
    EXPECT_EQ(vec_capacity(s), 96u);
}

TEST(Vector, NestedLoopsWithInsertAndRemove)
{
    // Inner loops over the same vector run to completion inside each outer
    // step, and the outer loop keeps its place across their changes.
    vector *v = make({1, 2, 3});
    Items outer_seen, inner_seen;
    vec_iterBegin(v);
    while (vec_iterEnd(v, vec_iterHasNext(v))) {
        uintptr_t x = val(vec_iterNext(v));
        outer_seen.push_back(x);
        vec_iterBegin(v);
        while (vec_iterEnd(v, vec_iterHasNext(v)))
            inner_seen.push_back(val(vec_iterNext(v)));
        if (x == 1)
            vec_insert(v, num(0), 0);   // before the outer position: not visited
        if (x == 2)
            vec_append(v, num(4));      // appended: visited
    }
    EXPECT_EQ(outer_seen, (Items{1, 2, 3, 4}));
    EXPECT_EQ(inner_seen, (Items{1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));

    // Removing the element just taken goes on with the next one, also while
    // an outer loop is paused further on.
    vector *w = make({1, 2, 3, 4, 5});
    vec_iterBegin(w);
    vec_iterNext(w);
    vec_iterNext(w);   // outer stands before 3
    Items taken;
    vec_iterBegin(w);
    while (vec_iterEnd(w, vec_iterHasNext(w))) {
        void *e = vec_iterNext(w);
        taken.push_back(val(e));
        if (val(e) != 5)
            vec_remove(w, e);
    }
    EXPECT_EQ(taken, (Items{1, 2, 3, 4, 5}));
    EXPECT_EQ(val(vec_iterNext(w)), 5u);   // outer moved down with the removals
    EXPECT_EQ(vec_iterEnd(w, 0), 0u);
}

TEST(Vector, FirstFormAndEarlyExit)
{
    vector *e = VEC_CREATE();
    EXPECT_EQ(vec_first(e), nullptr);
    EXPECT_EQ(vec_iterEnd(e, 0), 0u);   // vec_first left one iterator pushed

    // The second loop form stops at the first 0 element.
    vector *v = make({5, 6, 0, 7});
    Items seen;
    for (void *x = vec_first(v); x; x = vec_iterNext(v))
        seen.push_back(val(x));
    vec_iterEnd(v, 0);
    EXPECT_EQ(seen, (Items{5, 6}));

    vec_iterBegin(v);
    vec_iterNext(v);
    EXPECT_EQ(val(vec_iterCurrent(v)), 6u);
    EXPECT_EQ(val(vec_iterNext(v)), 6u);
    vec_iterEnd(v, 0);
}

TEST(Vector, ElementOperations)
{
    vector *v = make({10, 20, 10});
    EXPECT_EQ(vec_get(v, 3), nullptr);
    EXPECT_EQ(vec_indexOf(v, num(99)), 0xFFFFFFFFu);
    EXPECT_EQ(vec_addUnique(v, num(20)), 1u);
    EXPECT_EQ(vec_size(v), 3u);
    EXPECT_EQ(vec_insert(v, num(30), 100), 3u);   // beyond count: appended
    EXPECT_EQ(vec_remove(v, num(10)), 1);         // the first of two
    EXPECT_EQ(items(v), (Items{20, 10, 30}));
    EXPECT_EQ(vec_remove(v, num(99)), 0);
    EXPECT_EQ(vec_removeAt(v, 3), 0);

    EXPECT_EQ(val(vec_pop(v)), 30u);
    EXPECT_EQ(val(vec_last(v)), 10u);
    // vec_set past count: the popped slot keeps its old value, never-used
    // slots read 0.
    vec_set(v, num(77), 5);
    EXPECT_EQ(items(v), (Items{20, 10, 30, 0, 0, 77}));
    vec_clear(v);
    EXPECT_EQ(vec_size(v), 0u);
    EXPECT_EQ(vec_pop(v), nullptr);
    vec_set(v, num(1), 1);
    EXPECT_EQ(items(v), (Items{20, 1}));
}

TEST(Vector, Move)
{
    const struct { uint32_t from, to; Items expect; } cases[] = {
        {0, 3, {2, 3, 4, 1}}, {3, 0, {4, 1, 2, 3}}, {1, 1, {1, 2, 3, 4}},
        {4, 0, {1, 2, 3, 4}},    // from past the end: nothing
        {0, 9, {2, 3, 4, 1}},    // to past the end: the last slot
    };
    for (const auto &c : cases) {
        vector *v = make({1, 2, 3, 4});
        vec_move(v, c.from, c.to);
        EXPECT_EQ(items(v), c.expect) << c.from << "->" << c.to;
    }
}

TEST(Vector, CopyAndBulkAppends)
{
    vector *v = make({1, 2, 2, 3});
    vec_iterBegin(v);
    vector *c = VEC_COPY(v);
    vec_iterEnd(v, 0);
    EXPECT_EQ(items(c), items(v));
    EXPECT_EQ(vec_capacity(c), vec_capacity(v));
    EXPECT_DEATH(vec_iterNext(c), "p->iterator != NULL");   // the copy has no iterators

    vector *u = make({2});
    EXPECT_EQ(vec_addUniqueAll(u, v), 4u);
    EXPECT_EQ(items(u), (Items{2, 1, 3}));
    // Appending a vector to itself doubles it once.
    EXPECT_EQ(vec_appendAll(u, u), 3u);
    EXPECT_EQ(items(u), (Items{2, 1, 3, 2, 1, 3}));
}

namespace {

struct rec {
    uintptr_t key, tag;
};

int by_key(const void *a, const void *b)
{
    uintptr_t x = (*static_cast<rec *const *>(a))->key, y = (*static_cast<rec *const *>(b))->key;
    return x < y ? -1 : x > y;
}

struct big {
    int key;
    int tag;
    char pad[1000];
};

int big_by_key(const void *a, const void *b)
{
    return static_cast<const big *>(a)->key - static_cast<const big *>(b)->key;
}

int int_by_key(const void *a, const void *b) { return *static_cast<const int *>(a) - *static_cast<const int *>(b); }

}  // namespace

TEST(Vector, SortTieOrderIsTheAlgorithms)
{
    // Keys 1 1 0 1 with tags a b c d: the partition swaps leave the ties as
    // d, a, b, an order that callers' output inherits.
    rec r[] = {{1, 'a'}, {1, 'b'}, {0, 'c'}, {1, 'd'}};
    vector *v = VEC_CREATE();
    for (rec &x : r)
        vec_append(v, &x);
    vec_sort(v, by_key);
    std::string tags;
    for (uint32_t i = 0; i < vec_size(v); i++)
        tags += static_cast<char>(static_cast<rec *>(vec_get(v, i))->tag);
    EXPECT_EQ(tags, "cdab");

    vector *empty = VEC_CREATE();
    vec_sort(empty, by_key);
    EXPECT_EQ(vec_size(empty), 0u);
}

TEST(QuickSort, SortsAndLargeElementsMatchSmallOnes)
{
    std::mt19937 rng(7);
    std::vector<int> keys(2000);
    for (int &k : keys)
        k = static_cast<int>(rng() % 50);   // many ties
    std::vector<int> small(keys);
    quick_sort(small.data(), small.size(), sizeof(int), int_by_key);
    EXPECT_TRUE(std::is_sorted(small.begin(), small.end()));

    // Same keys in 1008-byte elements (pivot buffer on the heap) give the
    // same permutation as in 8-byte records (pivot on the stack).
    std::vector<big> bigs(keys.size());
    std::vector<rec> recs(keys.size());
    for (size_t i = 0; i < keys.size(); i++) {
        bigs[i].key = keys[i];
        bigs[i].tag = static_cast<int>(i);
        recs[i] = {static_cast<uintptr_t>(keys[i]), i};
    }
    std::vector<rec *> ptrs;
    for (rec &x : recs)
        ptrs.push_back(&x);
    quick_sort(bigs.data(), bigs.size(), sizeof(big), big_by_key);
    quick_sort(ptrs.data(), ptrs.size(), sizeof(rec *), by_key);
    for (size_t i = 0; i < keys.size(); i++)
        ASSERT_EQ(static_cast<uintptr_t>(bigs[i].tag), ptrs[i]->tag) << i;

    // All equal: terminates, nothing lost.
    std::vector<int> same(1000, 3);
    quick_sort(same.data(), same.size(), sizeof(int), int_by_key);
    EXPECT_EQ(same, std::vector<int>(1000, 3));
    quick_sort(nullptr, 0, sizeof(int), int_by_key);
}
