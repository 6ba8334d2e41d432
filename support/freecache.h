// Pool of fixed-size, zero-filled objects with a cap on the free objects kept.
#ifndef WEX_COMMON_FREECACHE_H
#define WEX_COMMON_FREECACHE_H

#include <cstdint>

struct freecache;

freecache *freecache_create(uint64_t obj_size, uint32_t max_free);
int freecache_destroy(freecache *fc);                 // null: nothing; result 0
void *freecache_alloc(freecache *fc);                 // null for null
uint32_t freecache_free(freecache *fc, void *obj);    // new free count, or 0 when handed back to the heap
uint32_t freecache_numFree(const freecache *fc);
uint32_t freecache_maxFree(const freecache *fc);
int freecache_isFull(const freecache *fc);
int freecache_isEmpty(const freecache *fc);
void freecache_print(const freecache *fc);            // to stderr

#endif
