#include "support/numset.h"

#include "support/memory.h"

// Stringized here, before NULL in the condition text is expanded.
#define NS_CHECK(cond) ((cond) ? (void)0 : wex_container_fail("support/numset", __LINE__, #cond))

// n is kept as n + 1, so the member 0 never reaches the table as 0 (which the
// table could not tell from absence).
static inline uint64_t stored(uint64_t n) { return n + 1; }

numset *numset_create(void) { return ptrset_create(nullptr); }

void numset_destroy(numset *s) { ptrset_destroy(s); }

int numset_canContain(uint64_t n) { return n < NUMSET_NONE; }

uint64_t numset_add(numset *s, uint64_t n)
{
    NS_CHECK(numset_canContain(n));
    return ptrset_add(s, stored(n));
}

int numset_contains(numset *s, uint64_t n) { return numset_canContain(n) ? ptrset_contains(s, stored(n)) : 0; }

int numset_isEmpty(numset *s) { return ptrset_isEmpty(s); }

void numset_clear(numset *s) { ptrset_clear(s); }

int numset_equal(numset *s1, numset *s2) { return ptrset_equal(s1, s2); }

int numset_intersects(numset *s1, numset *s2) { return ptrset_intersects(s1, s2); }

int numset_containsAll(numset *s1, numset *s2) { return ptrset_containsAll(s1, s2); }

numset *numset_copy(numset *s) { return ptrset_copy(s); }

void numset_unionWith(numset *dest, numset *src) { ptrset_unionWith(dest, src); }

// Stored members stand in order of their low 32 bits, so this is the smallest
// number whenever all members are below 2^32 - 1.
uint64_t numset_min(numset *s) { return ptrset_isEmpty(s) ? NUMSET_NONE : ptrset_minMember(s) - 1; }

void numset_iterBegin(numset *s) { ptrset_iterBegin(s); }

int numset_iterHasNext(numset *s) { return ptrset_iterHasNext(s); }

uint64_t numset_iterNext(numset *s) { return ptrset_iterHasNext(s) ? ptrset_iterNext(s) - 1 : NUMSET_NONE; }

uint32_t numset_iterEnd(numset *s, uint32_t more) { return ptrset_iterEnd(s, more); }
