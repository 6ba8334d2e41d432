// Built against both the code generators' library (bit sets of 128) and the
// assembler's (bit sets of 64): BITSET_MAXNUM tells which.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/bitset.h"
#include "tests/support/sets/collect.h"
#include "support/numset.h"
#include "support/ptrset.h"
#include "support/set.h"
#include "support/vector.h"

namespace {

using list = std::vector<uint64_t>;

// Lets one member list serve both builds: with a limit of 64, {3, 40, 63, 64, 100, 127} shrinks to
// {3, 40, 63}. The list is taken by value, so the caller's copy is unchanged.
list only_small(list l)
{
    l.erase(std::remove_if(l.begin(), l.end(), [](uint64_t n) { return n >= BITSET_MAXNUM; }), l.end());
    return l;
}

// The set starts as a null pointer and the first bitset_add creates it through the slot's address,
// so an empty list yields null rather than an empty set. Members must lie below BITSET_MAXNUM.
bitset *bits(const list &members)
{
    bitset *s = nullptr;
    for (uint64_t n : members)
        bitset_add(&s, static_cast<uint32_t>(n));
    return s;
}

// The five-argument call picks the template from collect.h, not this overload, so there is no
// recursion. The 32-bit members are widened so the result compares directly with a list.
list iterate(bitset *s)
{
    return iterate(s, bitset_iterBegin, bitset_iterHasNext, bitset_iterNext, bitset_iterEnd);
}

// A null comparator gives the default order. The caller owns the set and must destroy it.
ptrset *ptrs(const list &members, ptrset_cmp_fn cmp = nullptr)
{
    ptrset *s = ptrset_create(cmp);
    for (uint64_t m : members)
        ptrset_add(s, m);
    return s;
}

set *mkset(const list &members, ptrset_cmp_fn cmp = nullptr)
{
    set *s = set_create(cmp);
    for (uint64_t m : members)
        set_add(s, m);
    return s;
}

list iterate(set *s) { return iterate(s, set_iterBegin, set_iterHasNext, set_iterNext, set_iterEnd); }

list iterate(ptrset *s)
{
    return iterate(s, ptrset_iterBegin, ptrset_iterHasNext, ptrset_iterNext, ptrset_iterEnd);
}

list iterate_numbers(numset *s)
{
    return iterate(s, numset_iterBegin, numset_iterHasNext, numset_iterNext, numset_iterEnd);
}

// The arguments point at the 64-bit members. They are compared instead of subtracted, because a
// 64-bit difference need not fit the int result.
int descending(const void *a, const void *b)
{
    uint64_t x = *static_cast<const uint64_t *>(a), y = *static_cast<const uint64_t *>(b);
    return x > y ? -1 : x < y ? 1 : 0;
}

// Pointer-like members, far above any bit set's range.
const uint64_t P = 0x7f0012345678, Q = 0x7f0012345690, R = 0x7f00123456a0;

}  // namespace

TEST(Bitset, MembersAscendAcrossWords)
{
    // With sets of 128 the members span two 64-bit words; with sets of 64 only the first three
    // remain.
    list members = only_small({3, 40, 63, 64, 100, 127});
    bitset *s = bits(members);
    EXPECT_EQ(to_std(bitset_toVector(s)), members);
    EXPECT_EQ(iterate(s), members);
    EXPECT_EQ(bitset_count(s), members.size());
    EXPECT_EQ(bitset_min(s), 3u);
    // This member is already present in both builds (127 or 63), so adding it again must be
    // harmless.
    bitset_add(&s, BITSET_MAXNUM - 1);
    EXPECT_TRUE(bitset_contains(s, BITSET_MAXNUM - 1));
    // Asking about or removing a number past the limit simply answers 0, whereas adding one fails
    // the capacity check.
    EXPECT_FALSE(bitset_contains(s, BITSET_MAXNUM));
    EXPECT_EQ(bitset_remove(&s, BITSET_MAXNUM), 0);
    EXPECT_EQ(bitset_remove(&s, 3), 1);
    EXPECT_EQ(bitset_remove(&s, 3), 0);
    EXPECT_EQ(bitset_canContain(BITSET_MAXNUM - 1), 1);
    EXPECT_EQ(bitset_canContain(BITSET_MAXNUM), 0);
    bitset_destroy(s);
}

TEST(Bitset, NullReadsAsEmpty)
{
    bitset *e = bitset_create();
    bitset *one = bits({1});
    EXPECT_TRUE(bitset_isEmpty(nullptr));
    EXPECT_EQ(bitset_count(nullptr), 0u);
    // The answer for an empty set is the limit itself, since 0 could be a real member.
    EXPECT_EQ(bitset_min(nullptr), uint32_t(BITSET_MAXNUM));
    EXPECT_EQ(bitset_hash(nullptr), 0u);
    EXPECT_EQ(bitset_serial(nullptr), 0u);
    EXPECT_EQ(bitset_contains(nullptr, 1), 0);
    EXPECT_EQ(bitset_equal(nullptr, e), 1);
    EXPECT_EQ(bitset_hasOthers(nullptr, one), 0);
    EXPECT_EQ(bitset_hasOthers(one, nullptr), 1);
    EXPECT_EQ(bitset_containsAll(one, nullptr), 1);
    EXPECT_EQ(bitset_intersects(one, nullptr), 0);
    EXPECT_EQ(bitset_first(nullptr), uint32_t(BITSET_MAXNUM));
    EXPECT_EQ(bitset_iterEnd(nullptr, 0), 0u);
    EXPECT_EQ(bitset_copy(nullptr), nullptr);
    // Copying an empty set gives null, just like copying null, so a caller cannot count on getting
    // a set back.
    EXPECT_EQ(bitset_copy(e), nullptr);
    EXPECT_TRUE(to_std(bitset_toVector(nullptr)).empty());
    bitset_destroy(e);
    bitset_destroy(one);
}

TEST(Bitset, NewSetForms)
{
    bitset *a = bits({1, 2});
    // The first operand decides whether there is a result set: intersecting a with null gives an
    // empty set, while intersecting null with a gives null.
    bitset *i = bitset_intersection(a, nullptr);
    ASSERT_NE(i, nullptr);   // an empty set, not none
    EXPECT_TRUE(bitset_isEmpty(i));
    EXPECT_EQ(bitset_intersection(nullptr, a), nullptr);
    EXPECT_EQ(bitset_difference(nullptr, a), nullptr);
    EXPECT_EQ(bitset_union(nullptr, nullptr), nullptr);
    bitset *b = bits({2, 5});
    // With {1, 2} and {2, 5}, the union is {1, 2, 5}, the difference {1} and the intersection {2};
    // the operands stay as they were.
    bitset *u = bitset_union(a, b), *d = bitset_difference(a, b), *x = bitset_intersection(a, b);
    EXPECT_EQ(to_std(bitset_toVector(u)), (list{1, 2, 5}));
    EXPECT_EQ(to_std(bitset_toVector(d)), (list{1}));
    EXPECT_EQ(to_std(bitset_toVector(x)), (list{2}));
    for (bitset *s : {a, b, i, u, d, x})
        bitset_destroy(s);
}

TEST(Bitset, InPlaceForms)
{
    // The in-place forms take the address of the set pointer so that they can create a set in a
    // null slot. Each step below starts from the result of the one before, so their order matters.
    bitset *s = nullptr;
    bitset_unionWith(&s, nullptr);
    EXPECT_EQ(s, nullptr);   // an empty source creates nothing
    // The mask has bits 0, 2 and 63 set, which fits the smaller build too. The null slot gets its
    // set here.
    bitset_addMask(&s, 0x8000000000000005ull);
    EXPECT_EQ(to_std(bitset_toVector(s)), (list{0, 2, 63}));
    bitset *o = bits({2, 7});
    // Member 2 is in both sets and drops out, while 7 is only in o and comes in: {0, 2, 63}
    // becomes {0, 7, 63}.
    bitset_xorWith(&s, o);
    EXPECT_EQ(to_std(bitset_toVector(s)), (list{0, 7, 63}));
    bitset_subtract(&s, o);
    EXPECT_EQ(to_std(bitset_toVector(s)), (list{0, 63}));
    // The union makes {0, 2, 7, 63}, and the intersection with {2, 7} then leaves just o's
    // members.
    bitset_unionWith(&s, o);
    bitset_intersectWith(&s, o);
    EXPECT_EQ(to_std(bitset_toVector(s)), (list{2, 7}));
    // A null source empties the set but leaves the pointer in place.
    bitset_intersectWith(&s, nullptr);
    EXPECT_TRUE(bitset_isEmpty(s));
    EXPECT_NE(s, nullptr);

    bitset *t = nullptr;
    EXPECT_EQ(bitset_assign(&t, nullptr), nullptr);   // a none slot stays none
    // Assigning a non-empty set to a null slot creates the destination and returns it.
    EXPECT_EQ(bitset_assign(&t, o), t);
    EXPECT_TRUE(bitset_equal(t, o));
    bitset_assign(&t, nullptr);
    EXPECT_TRUE(bitset_isEmpty(t));
    bitset_clear(&o);
    EXPECT_TRUE(bitset_isEmpty(o));
    for (bitset *x : {s, o, t})
        bitset_destroy(x);
}

TEST(Bitset, HashAndText)
{
    bitset *s = bits({0, 5});
    // Members 0 and 5 are bits 0x01 and 0x20, which together make 0x21.
    EXPECT_EQ(bitset_hash(s), 0x21u);
    std::string text = bitset_toString(s);
    EXPECT_NE(text.find(": [00000021]"), std::string::npos) << text;
    EXPECT_NE(std::string(bitset_toString(nullptr)).find("empty NULL set"), std::string::npos);
#if BITSET_MAXNUM > 64
    bitset_add(&s, 64);
    EXPECT_EQ(bitset_hash(s), 0x23u);   // second word doubled, XOR the first
#endif
    bitset_destroy(s);
}

TEST(Bitset, NestedIterationsAndCurrent)
{
    bitset *s = bits({1, 4});
    list pairs;
    bitset_iterBegin(s);
    uint32_t a = 0;
    // This is the iteration protocol written out: has_next guards next, and the end call with 0
    // finishes the loop's own iteration. The inner loop runs a complete iteration over the same
    // set, and the outer one must resume where it was. The pairs are encoded as a * 10 + b, so 41
    // means outer 4, inner 1.
    while (bitset_iterEnd(s, bitset_iterHasNext(s) ? (a = bitset_iterNext(s), 1) : 0))
        for (uint32_t b : iterate(s))
            pairs.push_back(a * 10 + b);
    EXPECT_EQ(pairs, (list{11, 14, 41, 44}));
    // Taking the first member opens an iteration. iterCurrent then peeks at 4 without consuming
    // it, iterNext returns that same 4, and a further iterNext gives the limit to say nothing is
    // left.
    EXPECT_EQ(bitset_first(s), 1u);
    EXPECT_EQ(bitset_iterCurrent(s), 4u);
    EXPECT_EQ(bitset_iterNext(s), 4u);
    EXPECT_EQ(bitset_iterNext(s), uint32_t(BITSET_MAXNUM));
    // Closes the iteration that bitset_first opened, because no loop ran to its end to do so.
    bitset_iterEnd(s, 0);
    EXPECT_EQ(bitset_serial(s) > 0, true);
    bitset_destroy(s);
}

TEST(Ptrset, AddRemoveAndComparisons)
{
    ptrset *s = ptrset_create(nullptr);
    // Adding returns 1 for a new member and the stored member itself when it was already there.
    EXPECT_EQ(ptrset_add(s, P), 1u);
    EXPECT_EQ(ptrset_add(s, P), P);
    // This set never gets a member, so the comparisons below also cover a set in its freshly
    // created state.
    ptrset *never = ptrset_create(nullptr);
    ptrset *pq = ptrs({P, Q});
    // hasOthers asks whether the first set has a member the second lacks, so swapping the
    // arguments can change the answer.
    EXPECT_EQ(ptrset_hasOthers(s, never), 1);
    EXPECT_EQ(ptrset_hasOthers(s, pq), 0);
    EXPECT_EQ(ptrset_hasOthers(never, s), 0);
    // {P} is contained in {P, Q}, so a comparison checking only one direction would wrongly call
    // them equal; both argument orders are tried.
    EXPECT_EQ(ptrset_equal(s, pq), 0);
    EXPECT_EQ(ptrset_equal(pq, s), 0);
    EXPECT_EQ(ptrset_equal(never, ptrs({})), 1);
    EXPECT_EQ(ptrset_containsAll(pq, s), 1);
    EXPECT_EQ(ptrset_containsAll(s, pq), 0);
    EXPECT_EQ(ptrset_containsAll(s, never), 1);
    EXPECT_EQ(ptrset_intersects(s, pq), 1);
    EXPECT_EQ(ptrset_intersects(s, never), 0);
    // The hash is the sum of the members' low 32 bits, wrapping at 2^32: 0x12345678 + 0x12345690 =
    // 0x2468AD08.
    EXPECT_EQ(ptrset_hash(pq), uint32_t(P) + uint32_t(Q));
    // Removal changes pq, so it has to follow the comparisons that expect both members.
    EXPECT_EQ(ptrset_remove(pq, P), 1);
    EXPECT_EQ(ptrset_remove(pq, P), 0);
    EXPECT_EQ(ptrset_size(pq), 1u);
    EXPECT_EQ(ptrset_remove(never, P), 0);
    EXPECT_TRUE(ptrset_isEmpty(nullptr));
    EXPECT_TRUE(ptrset_isEmpty(never));
    for (ptrset *x : {s, never, pq})
        ptrset_destroy(x);
}

// Members that share their low 32 bits (pointers 4 GiB apart) stay distinct.
TEST(Ptrset, MembersFourGigabytesApartAreDistinct)
{
    // The result is 0x7f0112345678, with the same low half 0x12345678 as P.
    const uint64_t far = P + (uint64_t(1) << 32);
    ptrset *s = ptrs({P, far, Q});
    EXPECT_EQ(ptrset_size(s), 3u);
    // far is numerically greater than Q yet comes before it, so the default order goes by the low
    // 32 bits.
    EXPECT_EQ(to_std(ptrset_toVector(s)), (list{P, far, Q}));
    EXPECT_EQ(ptrset_remove(s, far), 1);
    EXPECT_EQ(ptrset_contains(s, P), 1);
    EXPECT_EQ(ptrset_contains(s, far), 0);
    ptrset_destroy(s);

    numset *n = numset_create();
    numset_add(n, 5);
    // 5 and 5 + 2^32 have equal low halves; a lookup comparing only those would report a false
    // match.
    EXPECT_EQ(numset_contains(n, 5 + (uint64_t(1) << 32)), 0);
    numset_destroy(n);
}

TEST(Ptrset, CombiningForms)
{
    struct Case {
        const char *op;
        list a, b, expect;
    } cases[] = {
        {"union", {P, Q}, {Q, R}, {P, Q, R}},
        {"intersection", {P, Q}, {Q, R}, {Q}},
        {"difference", {P, Q}, {Q, R}, {P}},
        {"unionWith", {}, {Q}, {Q}},
        {"intersectWith", {P, Q}, {Q, R}, {Q}},
        {"intersectWith", {P, Q}, {}, {}},
        {"subtract", {P, Q}, {Q, R}, {P}},
        {"xorWith", {P, Q}, {Q, R}, {P, R}},
    };
    for (const Case &c : cases) {
        // r stays null for the in-place operations, whose result is then read from a.
        ptrset *a = ptrs(c.a), *b = ptrs(c.b), *r = nullptr;
        std::string op = c.op;
        if (op == "union")
            r = ptrset_union(a, b);
        else if (op == "intersection")
            r = ptrset_intersection(a, b);
        else if (op == "difference")
            r = ptrset_difference(a, b);
        else if (op == "unionWith")
            ptrset_unionWith(a, b);
        else if (op == "intersectWith")
            ptrset_intersectWith(a, b);
        else if (op == "subtract")
            ptrset_subtract(a, b);
        else if (op == "xorWith")
            ptrset_xorWith(a, b);
        EXPECT_EQ(to_std(ptrset_toVector(r ? r : a)), c.expect) << op;
        // For in-place operations this passes a null r to ptrset_destroy, so the loop relies on
        // null being accepted there.
        for (ptrset *x : {a, b, r})
            ptrset_destroy(x);
    }
    ptrset *c = ptrs({P, Q}, descending);
    // The copy takes over the comparator as well as the members, which is why it lists Q before P.
    ptrset *cp = ptrset_copy(c);
    EXPECT_EQ(ptrset_comparator(cp), descending);
    EXPECT_EQ(to_std(ptrset_toVector(cp)), (list{Q, P}));
    ptrset *dest = ptrs({R});
    // dest keeps none of its former members, and equality holds although the two sets were created
    // with different comparators.
    ptrset_assign(dest, c);
    EXPECT_EQ(ptrset_equal(dest, c), 1);
    // Clearing the source must leave the copy's two members alone, showing that they are held
    // separately.
    ptrset_clear(c);
    EXPECT_TRUE(ptrset_isEmpty(c));
    EXPECT_EQ(ptrset_size(cp), 2u);
    for (ptrset *x : {c, cp, dest})
        ptrset_destroy(x);
}

// Iteration runs over a snapshot: members removed or added in the loop do not
// disturb it.
TEST(Ptrset, LoopMayChangeItsSet)
{
    ptrset *s = ptrs({R, P, Q});
    list seen;
    ptrset_iterBegin(s);
    uint64_t m = 0;
    // Each round removes the current member, then adds and removes a neighbour. The snapshot still
    // yields all three members in default order, although they were inserted as R, P, Q, and the
    // set itself ends up empty.
    while (ptrset_iterEnd(s, ptrset_iterHasNext(s) ? (m = ptrset_iterNext(s), 1) : 0)) {
        seen.push_back(m);
        ptrset_remove(s, m);
        ptrset_add(s, m + 1);
        ptrset_remove(s, m + 1);
    }
    EXPECT_EQ(seen, (list{P, Q, R}));
    EXPECT_TRUE(ptrset_isEmpty(s));
    ptrset_destroy(s);
}

TEST(Ptrset, ComparatorOrdersIterationNotMinMember)
{
    ptrset *s = ptrs({P, R, Q}, descending);
    EXPECT_EQ(to_std(ptrset_toVector(s)), (list{R, Q, P}));
    EXPECT_EQ(iterate(s), (list{R, Q, P}));
    // The comparator shapes listing and iteration, but minMember still returns the smallest value,
    // which the descending order puts last.
    EXPECT_EQ(ptrset_minMember(s), P);
    // This opens an iteration at R; iterCurrent shows the next member Q without moving on, and
    // iterEnd with 0 closes the iteration.
    EXPECT_EQ(ptrset_first(s), R);
    EXPECT_EQ(ptrset_iterCurrent(s), Q);
    EXPECT_EQ(ptrset_iterEnd(s, 0), 0u);
    ptrset_destroy(s);
}

// A loop over a set that has never held a member still pushes its own
// iteration, so a nested loop over it cannot end the outer one, and the set
// may gain members during the loop.
TEST(Ptrset, NestedLoopOverEmptySetKeepsOuterLoop)
{
    ptrset *outer = ptrs({P, Q});
    ptrset *empty = ptrset_create(nullptr);
    list seen, inner;
    ptrset_iterBegin(outer);
    uint64_t m = 0, n = 0;
    while (ptrset_iterEnd(outer, ptrset_iterHasNext(outer) ? (m = ptrset_iterNext(outer), 1) : 0)) {
        seen.push_back(m);
        // The first inner loop starts on a set without members and gains one.
        ptrset_iterBegin(empty);
        // The member is added after iterBegin, so this round's loop does not see it. With m = P
        // the inner loop yields nothing; with m = Q it starts on {P} and yields only P, although Q
        // has been added by then. Hence inner holds a single P.
        ptrset_add(empty, m);
        while (ptrset_iterEnd(empty, ptrset_iterHasNext(empty) ? (n = ptrset_iterNext(empty), 1) : 0))
            inner.push_back(n);
    }
    EXPECT_EQ(seen, (list{P, Q}));
    EXPECT_EQ(inner, (list{P}));
    // For a set without members, the first member reads as 0.
    EXPECT_EQ(ptrset_first(ptrset_create(nullptr)), 0u);
    ptrset_destroy(outer);
    ptrset_destroy(empty);
}

// Members a bit set can hold go to the bit part (ascending, first), all
// others to the pointer part (its comparator's order): the boundary follows
// the flavour's bit-set size.
TEST(Set, SplitsAtTheBitSetCapacity)
{
    // With a limit of 128 the bit part holds 5, 63, 64 and 127. With 64 it holds only 5 and 63,
    // and 127 and 64 join the pointer part, whose descending order puts them last.
    set *s = mkset({130, 5, 127, 129, 63, 64, 200}, descending);
    list expect = BITSET_MAXNUM == 128 ? list{5, 63, 64, 127, 200, 130, 129}
                                       : list{5, 63, 200, 130, 129, 127, 64};
    EXPECT_EQ(iterate(s), expect);
    EXPECT_EQ(to_std(set_toVector(s)), expect);
    EXPECT_EQ(set_count(s), 7u);
    // 128 was never added, so only three removals succeed and 7 - 3 = 4 members remain: 5, 129,
    // 130 and 200.
    for (uint64_t m : {63, 64, 127, 128})
        EXPECT_EQ(set_remove(s, m), m == 128 ? 0 : 1) << m;
    EXPECT_EQ(set_count(s), 4u);
    EXPECT_EQ(set_contains(s, 129), 1);
    EXPECT_EQ(set_contains(s, 64), 0);
    set_destroy(s);
}

TEST(Set, MinCountAndPointerOrder)
{
    // 5 lands in the bit part and 200 in the pointer part in both builds, so the expectations need
    // no case for the limit.
    set *s = mkset({P, 200, 5});
    EXPECT_EQ(iterate(s), (list{5, 200, P}));
    EXPECT_EQ(set_count(s), 3u);
    EXPECT_EQ(set_min(s), 5u);
    set *big = mkset({300});
    // With nothing in the bit part, the minimum comes from the pointer part.
    EXPECT_EQ(set_min(big), 300u);
    set *e = set_create(nullptr);
    // An empty set answers 0 here, unlike a bare bit set, which answers BITSET_MAXNUM.
    EXPECT_EQ(set_min(e), 0u);
    EXPECT_TRUE(set_isEmpty(e));
    EXPECT_TRUE(set_isEmpty(nullptr));
    EXPECT_EQ(set_hash(s), 0x20u + 200u + uint32_t(P));   // bit 5 is the word 0x20
    // The iteration passes from the bit part (5) to the pointer part (200, then P) without the
    // caller noticing, and iterCurrent peeks across that boundary too.
    EXPECT_EQ(set_first(s), 5u);
    EXPECT_EQ(set_iterCurrent(s), 200u);
    EXPECT_EQ(set_iterNext(s), 200u);
    EXPECT_EQ(set_iterCurrent(s), P);
    set_iterEnd(s, 0);
    for (set *x : {s, big, e})
        set_destroy(x);
}

TEST(Set, CombiningForms)
{
    struct Case {
        list a, b;
        list uni, inter, diff;
        int has_others, equal, intersects, contains_all;
    } cases[] = {
        {{1, P}, {1, P}, {1, P}, {1, P}, {}, 0, 1, 1, 1},
        {{1, P}, {2, Q}, {1, 2, P, Q}, {}, {1, P}, 1, 0, 0, 0},
        {{1, 2, P}, {2}, {1, 2, P}, {2}, {1, P}, 1, 0, 1, 1},
        {{2}, {2, P}, {2, P}, {2}, {}, 0, 0, 1, 0},
        {{P}, {Q}, {P, Q}, {}, {P}, 1, 0, 0, 0},
        {{}, {}, {}, {}, {}, 0, 1, 0, 1},
    };
    // has_others and contains_all are asked from a's side: {1, 2, P} against {2} gives 1 for both,
    // while {2} against {2, P} gives 0 for both.
    for (const Case &c : cases) {
        set *a = mkset(c.a), *b = mkset(c.b);
        set *u = set_union(a, b), *i = set_intersection(a, b), *d = set_difference(a, b);
        EXPECT_EQ(to_std(set_toVector(u)), c.uni);
        EXPECT_EQ(to_std(set_toVector(i)), c.inter);
        EXPECT_EQ(to_std(set_toVector(d)), c.diff);
        EXPECT_EQ(set_hasOthers(a, b), c.has_others);
        EXPECT_EQ(set_equal(a, b), c.equal);
        EXPECT_EQ(set_intersects(a, b), c.intersects);
        EXPECT_EQ(set_containsAll(a, b), c.contains_all);
        // This overwrites u, so it must come after the check of the union. For {1, 2, P} and {2}
        // it leaves {1, P}.
        set_xorWith(u, i);   // union minus intersection
        // The symmetric difference is built a second way, from the two one-sided differences, and
        // must match the first.
        set *x = set_union(d, set_difference(b, a));
        EXPECT_EQ(set_equal(u, x), 1);
        for (set *s : {a, b, u, i, d, x})
            set_destroy(s);
    }
    set *a = mkset({1, P});
    set *b = mkset({7});
    // The old member 7 must be gone, or the sets would not compare equal.
    set_assign(b, a);
    EXPECT_EQ(set_equal(a, b), 1);
    set *c = set_copy(a);
    set_clear(a);
    EXPECT_TRUE(set_isEmpty(a));
    EXPECT_EQ(set_count(c), 2u);
    // Serials identify individual sets, so a copy has a different one from its source.
    EXPECT_NE(set_serial(a), set_serial(c));
}

// The assembler's sets hold symbols and 16-bit numbers: every number fits.
TEST(Set, HoldsSixteenBitNumbers)
{
    set *s = set_create(nullptr);
    // The multiples of 7 from 0 to 69993 are 10000 numbers, some beyond 16 bits. 65534 is 7 * 9362
    // and so present, while 65535 is not a multiple. Numbers from BITSET_MAXNUM up go to the
    // pointer part.
    for (uint64_t n = 0; n < 70000; n += 7)
        set_add(s, n);
    EXPECT_EQ(set_count(s), 10000u);
    EXPECT_EQ(set_contains(s, 63), 1);
    EXPECT_EQ(set_contains(s, 126), 1);
    EXPECT_EQ(set_contains(s, 65534), 1);
    EXPECT_EQ(set_contains(s, 65535), 0);
    set_destroy(s);
}

TEST(Numset, ZeroIsAMember)
{
    numset *s = numset_create();
    // NUMSET_NONE marks an empty set's minimum. It can never be a member itself, as canContain
    // confirms below, so the answer is unambiguous even though 0 is allowed.
    EXPECT_EQ(numset_min(s), NUMSET_NONE);
    EXPECT_TRUE(numset_isEmpty(s));
    // Numbers are stored as n + 1, so 0 becomes 1. For this number the result of adding is
    // therefore 1 whether it was new or already present.
    EXPECT_EQ(numset_add(s, 0), 1u);
    EXPECT_EQ(numset_add(s, 0), 1u);   // present: the stored member, 0 + 1
    EXPECT_EQ(numset_contains(s, 0), 1);
    EXPECT_EQ(numset_contains(s, NUMSET_NONE), 0);
    EXPECT_EQ(numset_canContain(NUMSET_NONE), 0);
    numset_clear(s);
    for (uint64_t n : {7, 3})
        numset_add(s, n);
    EXPECT_EQ(numset_min(s), 3u);
    EXPECT_EQ(iterate_numbers(s), (list{3, 7}));
    numset *one = numset_create(), *t = numset_create();
    numset_add(one, 1);
    numset_add(t, 1);
    numset_add(t, 2);
    // t holds 1 and 2, so it contains all of one without being equal to it.
    EXPECT_EQ(numset_equal(one, t), 0);
    EXPECT_EQ(numset_containsAll(t, one), 1);
    EXPECT_EQ(numset_intersects(t, one), 1);
    numset *c = numset_copy(one);
    // The union goes into a copy: c gains 3 and 7 from s and keeps its own 1.
    numset_unionWith(c, s);
    EXPECT_EQ(numset_contains(c, 7), 1);
    EXPECT_EQ(numset_contains(c, 1), 1);
    for (numset *x : {s, one, t, c})
        numset_destroy(x);
}

// Numbers are ordered by the low 32 bits of n + 1, so 2^32 - 1 comes first.
TEST(Numset, OrderFollowsStoredLowBits)
{
    numset *s = numset_create();
    // The stored forms are 6, 2^32 and 3, with low halves 6, 0 and 3; sorting by those gives 2^32
    // - 1, then 2, then 5.
    for (uint64_t n : list{5, 0xFFFFFFFFull, 2})
        numset_add(s, n);
    EXPECT_EQ(iterate_numbers(s), (list{0xFFFFFFFFull, 2, 5}));
    numset_destroy(s);
}
