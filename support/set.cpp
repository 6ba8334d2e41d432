/*
 * Routes each single member to either a bit set or a pointer set, as bitset_canContain decides,
 * and builds the whole-set operations by running the same operation on both parts. A given member
 * lands in the same part of every set, so the parts never overlap: counts and hashes add up,
 * equality needs both parts to agree, and an intersection in either part is enough. Iteration
 * state lives in the parts, so set_iterBegin must come before the other iteration calls. Null sets
 * go to wex_container_fail, except in set_destroy and set_isEmpty, which accept them.
 */
#include "support/set.h"

#include "support/bitset.h"
#include "support/freecache.h"
#include "support/memory.h"
#include "support/vector.h"

// Stringized here, before NULL in the condition text is expanded.
#define SET_CHECK(cond) ((cond) ? (void)0 : wex_container_fail("support/set", __LINE__, #cond))

struct set {
    // Changing operations pass the address of this field, which lets them put another bit set in
    // its place, so do not keep a copy of the pointer across such a call.
    bitset *bits;    // members a bit set can hold; never null
    ptrset *ptrs;    // every other member
    // Taken from serial_counter at creation and never changed afterwards: set_assign replaces the
    // members but keeps the serial of dest, and a copy gets a new one.
    uint32_t serial;
};

// Created by the first set_create. set_destroy needs no test for it, since a set to free implies
// that the cache exists.
static freecache *free_sets;
static uint32_t serial_counter;

// The split follows the bit set's own capacity, which is smaller in the
// assembler's build.
static inline bool small(uint64_t m) { return bitset_canContain(m) != 0; }

set *set_create(ptrset_cmp_fn cmp)
{
    if (!free_sets)
        free_sets = freecache_create(sizeof(set), 8192);
    auto *s = static_cast<set *>(freecache_alloc(free_sets));
    s->bits = bitset_create();
    s->ptrs = ptrset_create(cmp);
    s->serial = serial_counter++;
    return s;
}

void set_destroy(set *s)
{
    if (!s)
        return;
    bitset_destroy(s->bits);
    ptrset_destroy(s->ptrs);
    freecache_free(free_sets, s);
}

// The new set takes over the comparator of the source, so its pointer part is ordered by the same
// rule.
set *set_copy(set *so)
{
    SET_CHECK(so != NULL);
    set *c = set_create(ptrset_comparator(so->ptrs));
    bitset_assign(&c->bits, so->bits);
    ptrset_assign(c->ptrs, so->ptrs);
    return c;
}

void set_assign(set *dest, set *src)
{
    SET_CHECK(dest != NULL);
    SET_CHECK(src != NULL);
    bitset_assign(&dest->bits, src->bits);
    ptrset_assign(dest->ptrs, src->ptrs);
}

void set_add(set *sp, uint64_t m)
{
    SET_CHECK(sp != NULL);
    if (small(m))
        bitset_add(&sp->bits, static_cast<uint32_t>(m));
    else
        ptrset_add(sp->ptrs, m);
}

int set_remove(set *sp, uint64_t m)
{
    SET_CHECK(sp != NULL);
    return small(m) ? bitset_remove(&sp->bits, static_cast<uint32_t>(m)) : ptrset_remove(sp->ptrs, m);
}

int set_contains(set *sp, uint64_t m)
{
    SET_CHECK(sp != NULL);
    return small(m) ? bitset_contains(sp->bits, static_cast<uint32_t>(m)) : ptrset_contains(sp->ptrs, m);
}

void set_unionWith(set *sd, set *ss)
{
    SET_CHECK(sd != NULL);
    SET_CHECK(ss != NULL);
    bitset_unionWith(&sd->bits, ss->bits);
    ptrset_unionWith(sd->ptrs, ss->ptrs);
}

void set_intersectWith(set *sd, set *ss)
{
    SET_CHECK(sd != NULL);
    SET_CHECK(ss != NULL);
    bitset_intersectWith(&sd->bits, ss->bits);
    ptrset_intersectWith(sd->ptrs, ss->ptrs);
}

void set_subtract(set *sd, set *ss)
{
    SET_CHECK(sd != NULL);
    SET_CHECK(ss != NULL);
    bitset_subtract(&sd->bits, ss->bits);
    ptrset_subtract(sd->ptrs, ss->ptrs);
}

void set_xorWith(set *s1, set *s2)
{
    SET_CHECK(s1 != NULL);
    SET_CHECK(s2 != NULL);
    bitset_xorWith(&s1->bits, s2->bits);
    ptrset_xorWith(s1->ptrs, s2->ptrs);
}

// A copy of sd changed in place by op with ss.
static set *derived(set *sd, set *ss, void (*op)(set *, set *))
{
    SET_CHECK(sd != NULL);
    SET_CHECK(ss != NULL);
    // The operation runs on a fresh copy, so neither argument changes. The caller owns the result,
    // which has the comparator of sd.
    set *r = set_copy(sd);
    op(r, ss);
    return r;
}

set *set_union(set *sd, set *ss) { return derived(sd, ss, set_unionWith); }

set *set_intersection(set *sd, set *ss) { return derived(sd, ss, set_intersectWith); }

set *set_difference(set *sd, set *ss) { return derived(sd, ss, set_subtract); }

int set_hasOthers(set *s1, set *s2)
{
    SET_CHECK(s1 != NULL);
    SET_CHECK(s2 != NULL);
    return bitset_hasOthers(s1->bits, s2->bits) || ptrset_hasOthers(s1->ptrs, s2->ptrs);
}

int set_equal(set *s1, set *s2)
{
    SET_CHECK(s1 != NULL);
    SET_CHECK(s2 != NULL);
    return bitset_equal(s1->bits, s2->bits) && ptrset_equal(s1->ptrs, s2->ptrs);
}

int set_intersects(set *sp1, set *sp2)
{
    SET_CHECK(sp1 != NULL);
    SET_CHECK(sp2 != NULL);
    return bitset_intersects(sp1->bits, sp2->bits) || ptrset_intersects(sp1->ptrs, sp2->ptrs);
}

int set_containsAll(set *sp1, set *sp2)
{
    SET_CHECK(sp1 != NULL);
    SET_CHECK(sp2 != NULL);
    return bitset_containsAll(sp1->bits, sp2->bits) && ptrset_containsAll(sp1->ptrs, sp2->ptrs);
}

uint32_t set_hash(set *s)
{
    SET_CHECK(s != NULL);
    return bitset_hash(s->bits) + ptrset_hash(s->ptrs);
}

uint32_t set_count(set *sp)
{
    SET_CHECK(sp != NULL);
    return bitset_count(sp->bits) + ptrset_size(sp->ptrs);
}

vector *set_toVector(set *sp)
{
    SET_CHECK(sp != NULL);
    vector *v = bitset_toVector(sp->bits);
    vector *p = ptrset_toVector(sp->ptrs);
    // The bit set's vector becomes the result and the pointer members go behind it; only the
    // emptied-out helper vector p is destroyed.
    vec_appendAll(v, p);
    vec_destroy(p);
    return v;
}

void set_clear(set *sp)
{
    SET_CHECK(sp != NULL);
    bitset_clear(&sp->bits);
    ptrset_clear(sp->ptrs);
}

int set_isEmpty(set *s) { return !s || (bitset_isEmpty(s->bits) && ptrset_isEmpty(s->ptrs)) ? 1 : 0; }

uint64_t set_min(set *sp)
{
    SET_CHECK(sp != NULL);
    // Any member in the bit set wins over the pointer part, which matches iteration order. With
    // both parts empty the result is 0.
    if (!bitset_isEmpty(sp->bits))
        return bitset_min(sp->bits);
    return ptrset_minMember(sp->ptrs);
}

uint32_t set_serial(set *sp)
{
    SET_CHECK(sp != NULL);
    return sp->serial;
}

void set_iterBegin(set *sp)
{
    SET_CHECK(sp != NULL);
    bitset_iterBegin(sp->bits);
    ptrset_iterBegin(sp->ptrs);
}

int set_iterHasNext(set *sp)
{
    SET_CHECK(sp != NULL);
    return bitset_iterHasNext(sp->bits) ? 1 : ptrset_iterHasNext(sp->ptrs);
}

uint64_t set_iterNext(set *sp)
{
    SET_CHECK(sp != NULL);
    // The choice is made anew on every call: while the bit set has members left they are handed
    // out, then the pointer part takes over without a separate step.
    return bitset_iterHasNext(sp->bits) ? bitset_iterNext(sp->bits) : ptrset_iterNext(sp->ptrs);
}

uint64_t set_iterCurrent(set *sp)
{
    SET_CHECK(sp != NULL);
    return bitset_iterHasNext(sp->bits) ? bitset_iterCurrent(sp->bits) : ptrset_iterCurrent(sp->ptrs);
}

// Passes more through unchanged, so the call can sit in a loop condition. Only a value of 0 ends
// the iterations of both parts.
uint32_t set_iterEnd(set *sp, uint32_t more)
{
    SET_CHECK(sp != NULL);
    if (!more) {
        bitset_iterEnd(sp->bits, 0);
        ptrset_iterEnd(sp->ptrs, 0);
    }
    return more;
}

uint64_t set_first(set *sp)
{
    set_iterBegin(sp);
    return set_iterNext(sp);
}
