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

// Makes the lists empty (start of a pass).
void dataListsInit(void);
// Sorts alloc_list into the lists and sums them; alloc_list is emptied.
void dataLayoutAll(void);

#endif
