// Address-range lists: sorted chains of inclusive [lo, hi] ranges, no two
// overlapping. An empty list is a null head; operations that may change the
// head take its address.
#ifndef WEX_C_COMMON_LISTS_H
#define WEX_C_COMMON_LISTS_H

#include <cstdint>

struct memrange {
    uint32_t lo;
    uint32_t hi;
    memrange *next;
};

// Adds [lo, hi] (hi >= lo, always checked). Overlapping nodes merge into one;
// with join, nodes that only touch the range merge as well.
void range_add(memrange **head, uint32_t lo, uint32_t hi, int join);
// Chunk 0 adds the range whole; otherwise it is cut at every multiple of the
// chunk and each piece is added with range_add.
void range_add_chunked(memrange **head, uint32_t lo, uint32_t hi, uint32_t chunk, int join);
int range_contains(const memrange *list, uint32_t address);
// New lists; the inputs are not changed.
memrange *range_subtract(const memrange *a, const memrange *b);
memrange *range_intersect(const memrange *a, const memrange *b);
memrange *range_copy(const memrange *list);
void range_free(memrange *list);
// Writes the assembler symbols __L<name><i> (low bound) and __H<name><i> (one
// past the high bound) of every node to standard output.
void range_emit_bounds(const memrange *list, const char *name);

#endif
