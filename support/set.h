// Set of any 64-bit members: those a bit set can hold live in one, all others
// in a pointer set. An iteration gives the small members ascending, then the
// others in the pointer part's order.
#ifndef WEX_COMMON_SET_H
#define WEX_COMMON_SET_H

#include <cstdint>

#include "support/ptrset.h"

struct vector;
struct set;

set *set_create(ptrset_cmp_fn cmp);
void set_destroy(set *s);
set *set_copy(set *s);
void set_assign(set *dest, set *src);
void set_add(set *s, uint64_t m);
int set_remove(set *s, uint64_t m);
int set_contains(set *s, uint64_t m);
void set_unionWith(set *dest, set *src);
void set_intersectWith(set *dest, set *src);
void set_subtract(set *dest, set *src);
void set_xorWith(set *dest, set *src);
set *set_union(set *s1, set *s2);
set *set_intersection(set *s1, set *s2);
set *set_difference(set *s1, set *s2);
int set_hasOthers(set *s1, set *s2);
int set_equal(set *s1, set *s2);
int set_intersects(set *s1, set *s2);
int set_containsAll(set *s1, set *s2);
uint32_t set_hash(set *s);
uint32_t set_count(set *s);
vector *set_toVector(set *s);
void set_clear(set *s);
int set_isEmpty(set *s);                                      // s may be null
uint64_t set_min(set *s);
uint32_t set_serial(set *s);

uint64_t set_first(set *s);
void set_iterBegin(set *s);
int set_iterHasNext(set *s);
uint64_t set_iterNext(set *s);
uint64_t set_iterCurrent(set *s);
uint32_t set_iterEnd(set *s, uint32_t more);

#endif
