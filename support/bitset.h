// Set of small numbers held in machine words (0..127, or 0..63 in the
// assembler's build). A null bit set reads as empty everywhere; the calls that
// change a set take the address of the variable holding it (a slot) and create
// the set there on first need.
#ifndef WEX_COMMON_BITSET_H
#define WEX_COMMON_BITSET_H

#include <cstdint>

#include "support/flavour.h"

struct vector;
struct bitset;

// Returned by the iteration calls and bitset_min when there is no member.
#define BITSET_NONE BITSET_MAXNUM

bitset *bitset_create(void);
void bitset_destroy(bitset *s);
bitset *bitset_copy(const bitset *s);                          // null for null or empty
bitset *bitset_assign(bitset **slot, const bitset *src);
void bitset_add(bitset **slot, uint32_t n);
void bitset_addMask(bitset **slot, uint64_t mask);
int bitset_remove(bitset **slot, uint32_t n);
void bitset_unionWith(bitset **slot, const bitset *src);
bitset *bitset_union(const bitset *s1, const bitset *s2);
void bitset_intersectWith(bitset **slot, const bitset *src);
void bitset_subtract(bitset **slot, const bitset *src);
void bitset_xorWith(bitset **slot, const bitset *src);
bitset *bitset_intersection(const bitset *s1, const bitset *s2);
bitset *bitset_difference(const bitset *s1, const bitset *s2);
int bitset_hasOthers(const bitset *s1, const bitset *s2);
int bitset_equal(const bitset *s1, const bitset *s2);
int bitset_intersects(const bitset *s1, const bitset *s2);
int bitset_containsAll(const bitset *s1, const bitset *s2);
int bitset_contains(const bitset *s, uint32_t n);
uint32_t bitset_hash(const bitset *s);
vector *bitset_toVector(const bitset *s);
void bitset_clear(bitset **slot);
int bitset_isEmpty(const bitset *s);
uint32_t bitset_count(const bitset *s);
uint32_t bitset_min(const bitset *s);
int bitset_canContain(uint64_t n);
uint32_t bitset_serial(const bitset *s);
const char *bitset_toString(const bitset *s);

// Iteration: begin; while (bitset_iterEnd(s, more)) with more = 1 after
// bitset_iterNext when bitset_iterHasNext, else 0; leave early with end(s, 0).
uint32_t bitset_first(bitset *s);
void bitset_iterBegin(bitset *s);
int bitset_iterHasNext(bitset *s);
uint32_t bitset_iterNext(bitset *s);
uint32_t bitset_iterCurrent(bitset *s);
uint32_t bitset_iterEnd(bitset *s, uint32_t more);

#endif
