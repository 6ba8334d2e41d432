// Set of numbers (any value but all ones) kept in a pointer set as n + 1, so
// that 0 is an ordinary member.
#ifndef WEX_COMMON_NUMSET_H
#define WEX_COMMON_NUMSET_H

#include <cstdint>

#include "support/ptrset.h"

typedef ptrset numset;

// The one number a number set cannot hold; also "no member" in the calls below.
#define NUMSET_NONE UINT64_MAX

numset *numset_create(void);
void numset_destroy(numset *s);
int numset_canContain(uint64_t n);
uint64_t numset_add(numset *s, uint64_t n);                  // 1 when added, n + 1 when present
int numset_contains(numset *s, uint64_t n);
int numset_isEmpty(numset *s);
void numset_clear(numset *s);
int numset_equal(numset *s1, numset *s2);
int numset_intersects(numset *s1, numset *s2);
int numset_containsAll(numset *s1, numset *s2);
numset *numset_copy(numset *s);
void numset_unionWith(numset *dest, numset *src);
uint64_t numset_min(numset *s);

void numset_iterBegin(numset *s);
int numset_iterHasNext(numset *s);
uint64_t numset_iterNext(numset *s);
uint32_t numset_iterEnd(numset *s, uint32_t more);

#endif
