/*
 * Hands out equal-sized zeroed objects and keeps returned ones on a linked list for reuse, up to a
 * fixed number. The link sits in the first word of the free object itself, so an object must be at
 * least one pointer in size and loses that word once it is freed. Destroying the cache frees just
 * the objects on the list; those still handed out stay with their callers.
 */
#include "support/freecache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/memory.h"

#define FC_CHECK(cond) WEX_CHECK("support/freecache", cond, #cond)

struct freecache {
    uint64_t obj_size;
    uint32_t num_free;
    uint32_t max_free;
    void *free_list;      // first word of each free object links to the next
};

freecache *freecache_create(uint64_t obj_size, uint32_t max_objs)
{
    FC_CHECK(obj_size != 0);
    FC_CHECK(max_objs != 0);
    FC_CHECK(obj_size >= sizeof (void*));
    // num_free and free_list are not set below, so this relies on mem_alloc returning zeroed
    // memory.
    freecache *fc = static_cast<freecache *>(mem_alloc(sizeof(freecache)));
    fc->obj_size = obj_size;
    fc->max_free = max_objs;
    return fc;
}

int freecache_destroy(freecache *fc)
{
    if (!fc)
        return 0;
    for (void *o = fc->free_list; o;) {
        void *next = *static_cast<void **>(o);
        free(o);
        o = next;
    }
    free(fc);
    return 0;
}

void *freecache_alloc(freecache *fc)
{
    if (!fc)
        return nullptr;
    void *o = fc->free_list;
    if (!o)
        return mem_alloc(fc->obj_size);
    fc->free_list = *static_cast<void **>(o);
    fc->num_free--;
    // A reused object still holds the list link and its old content.
    memset(o, 0, fc->obj_size);
    return o;
}

uint32_t freecache_free(freecache *fc, void *obj)
{
    FC_CHECK(fc != NULL);
    FC_CHECK(obj != NULL);
    // With max_free 2 and two objects parked, a third goes back to the heap.
    if (fc->num_free >= fc->max_free) {
        free(obj);
        return 0;
    }
    *static_cast<void **>(obj) = fc->free_list;
    fc->free_list = obj;
    return ++fc->num_free;
}

uint32_t freecache_numFree(const freecache *fc) { return fc ? fc->num_free : 0; }
uint32_t freecache_maxFree(const freecache *fc) { return fc ? fc->max_free : 0; }
int freecache_isFull(const freecache *fc) { return !fc || fc->num_free == fc->max_free; }
int freecache_isEmpty(const freecache *fc) { return !fc || fc->num_free == 0; }

void freecache_print(const freecache *fc)
{
    fprintf(stderr, "Freecache: %p\n", static_cast<const void *>(fc));
    if (!fc)
        return;
    fprintf(stderr, "\tobj_size: %llu\n", static_cast<unsigned long long>(fc->obj_size));
    fprintf(stderr, "\tnum_free: %u\n", fc->num_free);
    fprintf(stderr, "\tmax_free: %u\n", fc->max_free);
    fprintf(stderr, "\tfree_list:\n");
    for (void *o = fc->free_list; o; o = *static_cast<void **>(o))
        fprintf(stderr, "\t\t[%p]\n", o);
}
