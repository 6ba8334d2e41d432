// Address-range lists.
#include "lists.h"

#include <cstdio>
#include <cstdlib>

#include "memory.h"

// Keeps address ranges as sorted, disjoint linked nodes. Insertion does the merging, and cutting,
// subtraction and intersection build their results through it. Subtraction and intersection insert
// without joining, so neighbouring pieces stay separate nodes. Lists returned by the operations
// are newly allocated and are released with range_free.
#define LISTS_CHECK(cond) WEX_CHECK("c/common/lists", cond, #cond)

static memrange *range_node(uint32_t lo, uint32_t hi, memrange *next)
{
    memrange *n = static_cast<memrange *>(mem_alloc(sizeof(memrange)));
    n->lo = lo;
    n->hi = hi;
    n->next = next;
    return n;
}

void range_add(memrange **head, uint32_t lo, uint32_t hi, int join)
{
    LISTS_CHECK(head != nullptr);
    LISTS_CHECK(hi >= lo);
    // Signed 64-bit bounds so that ranges at 0 and 0xFFFFFFFF need no special case.
    int64_t new_lo = lo, new_hi = hi;
    // With join the bounds reach one address further: adding [5, 9] after [1, 4] gives touch_lo 4,
    // so that node is absorbed; without join it stays separate.
    int64_t touch_lo = join ? new_lo - 1 : new_lo;
    int64_t touch_hi = join ? new_hi + 1 : new_hi;
    memrange **link = head;
    // Nodes wholly before the range (and, when joining, not touching it) stay.
    while (*link && (int64_t)(*link)->hi < touch_lo)
        link = &(*link)->next;
    // Absorb every node that overlaps (or, when joining, touches) the growing range.
    while (*link && (int64_t)(*link)->lo <= touch_hi) {
        memrange *n = *link;
        if (n->lo < new_lo)
            new_lo = n->lo;
        if (n->hi > new_hi) {
            new_hi = n->hi;
            // The reach must grow with the range: joining [3, 4] to [1, 5], [6, 9] first gives [1,
            // 5], whose new reach of 6 takes in the second node.
            touch_hi = join ? new_hi + 1 : new_hi;
        }
        *link = n->next;
        free(n);
    }
    *link = range_node((uint32_t)new_lo, (uint32_t)new_hi, *link);
}

void range_add_chunked(memrange **head, uint32_t lo, uint32_t hi, uint32_t chunk, int join)
{
    LISTS_CHECK(head != nullptr);
    LISTS_CHECK(hi >= lo);
    if (chunk == 0) {
        range_add(head, lo, hi, join);
        return;
    }
    // 64 bits let the position pass 0xFFFFFFFF, so the loop ends even when hi is the last address.
    uint64_t from = lo;
    while (from <= hi) {
        // Last address of the chunk holding from: with chunk 16, [5, 40] becomes [5, 15], [16, 31]
        // and [32, 40].
        uint64_t end = (from / chunk + 1) * (uint64_t)chunk - 1;
        if (end > hi)
            end = hi;
        range_add(head, (uint32_t)from, (uint32_t)end, join);
        from = end + 1;
    }
}

int range_contains(const memrange *list, uint32_t address)
{
    for (const memrange *n = list; n; n = n->next) {
        // The list is sorted, so no later node can hold the address.
        if (address < n->lo)
            return 0;
        if (address <= n->hi)
            return 1;
    }
    return 0;
}

memrange *range_subtract(const memrange *a, const memrange *b)
{
    memrange *out = nullptr;
    if (!b)
        return range_copy(a);
    for (const memrange *n = a; n; n = n->next) {
        // Start of the part of this node not yet dealt with. Taking [5, 9] from [0, 20] emits [0,
        // 4], moves it to 10, and leaves [10, 20] for the end.
        uint64_t from = n->lo;
        for (const memrange *m = b; m && from <= n->hi; m = m->next) {
            if (m->hi < from)
                continue;
            if (m->lo > n->hi)
                break;
            if (m->lo > from)
                range_add(&out, (uint32_t)from, m->lo - 1, 0);
            // Widened before adding, since a hi of 0xFFFFFFFF would otherwise wrap to 0 and bring
            // removed addresses back.
            from = (uint64_t)m->hi + 1;
        }
        if (from <= n->hi)
            range_add(&out, (uint32_t)from, n->hi, 0);
    }
    return out;
}

memrange *range_intersect(const memrange *a, const memrange *b)
{
    memrange *out = nullptr;
    for (const memrange *n = a; n; n = n->next)
        for (const memrange *m = b; m; m = m->next) {
            uint32_t lo = n->lo > m->lo ? n->lo : m->lo;
            uint32_t hi = n->hi < m->hi ? n->hi : m->hi;
            // A pair that does not overlap gives lo above hi and adds nothing.
            if (lo <= hi)
                range_add(&out, lo, hi, 0);
        }
    return out;
}

memrange *range_copy(const memrange *list)
{
    memrange *out = nullptr;
    memrange **tail = &out;
    for (const memrange *n = list; n; n = n->next) {
        *tail = range_node(n->lo, n->hi, nullptr);
        tail = &(*tail)->next;
    }
    return out;
}

void range_free(memrange *list)
{
    while (list) {
        memrange *next = list->next;
        free(list);
        list = next;
    }
}

void range_emit_bounds(const memrange *list, const char *name)
{
    int i = 0;
    for (const memrange *n = list; n; n = n->next, i++) {
        printf("\tGLOBAL\t__L%s%d\n", name, i);
        printf("__L%s%d\tEQU\t%u\n", name, i, n->lo);
        printf("\tGLOBAL\t__H%s%d\n", name, i);
        // The sum is made in 64 bits, so a high bound of 0xFFFFFFFF prints as 4294967296, not 0.
        printf("__H%s%d\tEQU\t%llu\n", name, i, (unsigned long long)n->hi + 1);
    }
}
