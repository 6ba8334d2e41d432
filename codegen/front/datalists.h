// The data lists: every object that needs storage, sorted by how it is
// stored (constant, initialised, cleared at start-up, not cleared), with the
// sums of their sizes.
#ifndef WEX_CGFRONT_DATALISTS_H
#define WEX_CGFRONT_DATALISTS_H

#include <cstdint>

struct vector;
struct symbol;

extern vector *const_list;
extern vector *idata_list;
extern vector *bss_list;
extern vector *nv_list;
extern uint32_t strings_size, const_size, idata_size, nv_size, bss_size;

// A bin of first-fit packing: its items (symbols), capacity and bytes used.
struct data_bin {
    vector *items;
    uint32_t capacity;
    uint32_t used;
};
// Bin size of this code generator: every packed item has size 0, so all of
// them share the first bin.
enum : uint32_t { DATA_BIN_SIZE = 0 };
// First-fit packing of symbols into bins (a vector of data_bin *).
vector *binPack(vector *items);
// The same, items first ordered by symCmpSizeAlign and each bin by
// symCmpLayout.
vector *binPackAligned(vector *items);
// Comparators of symbol slots (vec_sort protocol).
int symCmpLayout(const void *a, const void *b);
int symCmpSizeAlign(const void *a, const void *b);

// Makes the lists empty (start of a pass).
void dataListsInit(void);
// Sorts alloc_list into the lists and sums them; alloc_list is emptied.
void dataLayoutAll(void);

#endif
