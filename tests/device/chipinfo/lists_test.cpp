// Range lists: adding with and without joining, chunks, set operations and the
// bound symbols.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "device/lists.h"

namespace {

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

Ranges to_vec(const memrange *r)
{
    Ranges out;
    for (; r; r = r->next)
        out.emplace_back(r->lo, r->hi);
    return out;
}

memrange *build(const Ranges &rs, int join = 0)
{
    memrange *head = nullptr;
    for (auto [lo, hi] : rs)
        range_add(&head, lo, hi, join);
    return head;
}

struct AddCase {
    const char *what;
    Ranges before;
    std::pair<uint32_t, uint32_t> add;
    int join;
    Ranges after;
};

TEST(RangeAdd, MergesOverlapsAndJoinsOnlyWhenAsked)
{
    const AddCase cases[] = {
        {"touching, no join", {{10, 20}}, {21, 30}, 0, {{10, 20}, {21, 30}}},
        {"touching, join", {{10, 20}}, {21, 30}, 1, {{10, 30}}},
        {"overlap, no join", {{10, 20}}, {15, 25}, 0, {{10, 25}}},
        {"overlap, join", {{10, 20}}, {15, 25}, 1, {{10, 25}}},
        {"covers two", {{10, 20}, {30, 40}}, {5, 50}, 0, {{5, 50}}},
        {"gap filler, no join", {{10, 20}, {30, 40}}, {21, 29}, 0, {{10, 20}, {21, 29}, {30, 40}}},
        {"gap filler, join", {{10, 20}, {30, 40}}, {21, 29}, 1, {{10, 40}}},
        {"joins before", {{10, 20}}, {0, 9}, 1, {{0, 20}}},
        {"contained", {{10, 20}}, {12, 14}, 0, {{10, 20}}},
        {"sorted insert", {{30, 40}}, {1, 2}, 0, {{1, 2}, {30, 40}}},
        {"top of the address space", {{0, 0xFFFFFFFE}}, {0xFFFFFFFF, 0xFFFFFFFF}, 1, {{0, 0xFFFFFFFF}}},
        {"bottom of the address space", {{1, 5}}, {0, 0}, 1, {{0, 5}}},
    };
    for (const AddCase &c : cases) {
        memrange *l = build(c.before);
        range_add(&l, c.add.first, c.add.second, c.join);
        EXPECT_EQ(to_vec(l), c.after) << c.what;
        range_free(l);
    }
}

TEST(RangeAdd, ChunkedCutsAtMultiples)
{
    memrange *l = nullptr;
    range_add_chunked(&l, 0xF0, 0x10F, 0x100, 0);
    EXPECT_EQ(to_vec(l), (Ranges{{0xF0, 0xFF}, {0x100, 0x10F}}));
    range_free(l);
    l = nullptr;
    range_add_chunked(&l, 0xF0, 0x10F, 0x100, 1);
    EXPECT_EQ(to_vec(l), (Ranges{{0xF0, 0x10F}}));
    range_free(l);
    l = nullptr;
    range_add_chunked(&l, 0xFFFFFF00, 0xFFFFFFFF, 0x80, 0);
    EXPECT_EQ(to_vec(l), (Ranges{{0xFFFFFF00, 0xFFFFFF7F}, {0xFFFFFF80, 0xFFFFFFFF}}));
    range_free(l);
}

TEST(RangeSet, SubtractKeepsTheFirstListsNodeBoundaries)
{
    memrange *a = build({{0, 0xFF}, {0x100, 0x1FF}});
    memrange *b = build({{0, 0xF}, {0x100, 0x10F}, {0x1F4, 0x258}});
    memrange *d = range_subtract(a, b);
    EXPECT_EQ(to_vec(d), (Ranges{{0x10, 0xFF}, {0x110, 0x1F3}}));
    memrange *copy = range_subtract(a, nullptr);
    EXPECT_EQ(to_vec(copy), to_vec(a));
    EXPECT_EQ(range_subtract(nullptr, b), nullptr);
    // The inputs stay as they were.
    EXPECT_EQ(to_vec(a), (Ranges{{0, 0xFF}, {0x100, 0x1FF}}));
    // Cutting through the middle of a node leaves two runs.
    memrange *mid = build({{0x40, 0x4F}});
    memrange *split = range_subtract(a, mid);
    EXPECT_EQ(to_vec(split), (Ranges{{0, 0x3F}, {0x50, 0xFF}, {0x100, 0x1FF}}));
    for (memrange *l : {a, b, d, copy, mid, split})
        range_free(l);
}

TEST(RangeSet, IntersectContainsAndCopy)
{
    memrange *a = build({{0, 0x7F}, {0x100, 0x17F}});
    memrange *b = build({{0x70, 0x110}});
    memrange *i = range_intersect(a, b);
    EXPECT_EQ(to_vec(i), (Ranges{{0x70, 0x7F}, {0x100, 0x110}}));
    EXPECT_EQ(range_intersect(a, nullptr), nullptr);
    EXPECT_TRUE(range_contains(a, 0));
    EXPECT_TRUE(range_contains(a, 0x17F));
    EXPECT_FALSE(range_contains(a, 0x80));
    EXPECT_FALSE(range_contains(nullptr, 0));
    memrange *c = range_copy(a);
    EXPECT_NE(c, a);
    EXPECT_EQ(to_vec(c), to_vec(a));
    for (memrange *l : {a, b, i, c})
        range_free(l);
}

TEST(RangeSet, EmitBoundsWritesOnePastTheEnd)
{
    memrange *l = build({{0x20, 0x6F}, {0xA0, 0xEF}});
    testing::internal::CaptureStdout();
    range_emit_bounds(l, "bank");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "\tGLOBAL\t__Lbank0\n__Lbank0\tEQU\t32\n\tGLOBAL\t__Hbank0\n__Hbank0\tEQU\t112\n"
              "\tGLOBAL\t__Lbank1\n__Lbank1\tEQU\t160\n\tGLOBAL\t__Hbank1\n__Hbank1\tEQU\t240\n");
    range_free(l);
}

TEST(RangeAddDeathTest, InvertedRangeIsAnAssertion)
{
    memrange *l = nullptr;
    EXPECT_DEATH(range_add(&l, 5, 4, 0), "hi >= lo");
}

}  // namespace
