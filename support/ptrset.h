// Set of nonzero 64-bit members (pointers or large numbers) kept in a skip
// list. Iteration runs over a snapshot, so a loop may change the set it walks,
// and nested loops over one set each have their own snapshot.
#ifndef WEX_COMMON_PTRSET_H
#define WEX_COMMON_PTRSET_H

#include <cstdint>

struct vector;
struct ptrset;

// Orders two members for iteration; receives the addresses of two member
// slots, as a vector sort does.
typedef int (*ptrset_cmp_fn)(const void *a, const void *b);

ptrset *ptrset_create(ptrset_cmp_fn cmp);
void ptrset_destroy(ptrset *s);
ptrset *ptrset_copy(ptrset *s);
void ptrset_assign(ptrset *dest, ptrset *src);
// 1 when added; the member itself when it was present already.
uint64_t ptrset_add(ptrset *s, uint64_t m);
int ptrset_remove(ptrset *s, uint64_t m);
void ptrset_unionWith(ptrset *dest, ptrset *src);
ptrset *ptrset_union(ptrset *s1, ptrset *s2);
void ptrset_intersectWith(ptrset *dest, ptrset *src);
void ptrset_subtract(ptrset *dest, ptrset *src);
void ptrset_xorWith(ptrset *dest, ptrset *src);
ptrset *ptrset_intersection(ptrset *s1, ptrset *s2);
ptrset *ptrset_difference(ptrset *s1, ptrset *s2);
int ptrset_hasOthers(ptrset *s1, ptrset *s2);
int ptrset_equal(ptrset *s1, ptrset *s2);
int ptrset_intersects(ptrset *s1, ptrset *s2);
int ptrset_containsAll(ptrset *s1, ptrset *s2);
int ptrset_contains(ptrset *s, uint64_t m);
uint32_t ptrset_hash(ptrset *s);
vector *ptrset_toVector(ptrset *s);
void ptrset_clear(ptrset *s);
int ptrset_isEmpty(ptrset *s);
uint32_t ptrset_size(ptrset *s);
uint64_t ptrset_minMember(ptrset *s);                          // table order, 0 when empty
uint32_t ptrset_serial(ptrset *s);
ptrset_cmp_fn ptrset_comparator(ptrset *s);

// Iteration over a snapshot (0 means no member).
uint64_t ptrset_first(ptrset *s);
void ptrset_iterBegin(ptrset *s);
int ptrset_iterHasNext(ptrset *s);
uint64_t ptrset_iterNext(ptrset *s);
uint64_t ptrset_iterCurrent(ptrset *s);
uint32_t ptrset_iterEnd(ptrset *s, uint32_t more);

#endif
