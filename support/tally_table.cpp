/*
 * Counts how often each key is added and keeps a bounded, sorted list of the highest counts.
 * tally_add finds or creates an entry in the hash table, then updates the top list, which points
 * to the same entries; in_top records whether an entry is listed. Entries are therefore freed
 * once, through the hash table, before either container is cleared or destroyed.
 */
#include "support/tally_table.h"

#include <cstdlib>

#include "support/wexdebug.h"

struct tally_table {
    hash_table *table;
    uint32_t top_list_size;
    // Points to entries held in table; tally_add never grows it past top_list_size.
    vector *top;
    hash_cmp_fn keycmp;
};

namespace {

// vec_sort takes no context; the table being sorted lends its key comparator
// for the duration of the sort (single-threaded).
hash_cmp_fn sort_keycmp = nullptr;

// Top-list order. The slots hold entries, so the key comparator is handed the
// entries' keys, not the slot addresses.
int top_order(const void *slot_a, const void *slot_b)
{
    const tally_entry *a = *static_cast<tally_entry *const *>(slot_a);
    const tally_entry *b = *static_cast<tally_entry *const *>(slot_b);
    // Compares instead of subtracting, as an unsigned difference would wrap.
    if (a->count != b->count)
        return a->count > b->count ? -1 : 1;
    return sort_keycmp ? sort_keycmp(a->key, b->key) : 0;
}

void sort_top(tally_table *t)
{
    sort_keycmp = t->keycmp;
    vec_sort(t->top, top_order);
    sort_keycmp = nullptr;
}

// Frees the entry only; the key stays with the caller.
int free_entry(void *, void *, void *value)
{
    free(value);
    return 0;
}

}  // namespace

tally_table *tally_create(uint32_t buckets, uint32_t top_list_size, hash_fn hash, hash_cmp_fn keycmp)
{
    // Should db_assert return, 0 buckets become 1, and a list size of 0 keeps the top list empty.
    if (!buckets)
        db_assert("size", "support/tally_table", __LINE__);
    if (!top_list_size)
        db_assert("top_list_size", "support/tally_table", __LINE__);
    tally_table *t = static_cast<tally_table *>(mem_alloc(sizeof(tally_table)));
    // The default key compare: string keys must be interned to count as one.
    t->table = hash_create(buckets ? buckets : 1, hash, nullptr, "support/tally_table", __LINE__);
    t->top_list_size = top_list_size;
    t->top = vec_create("support/tally_table", __LINE__);
    t->keycmp = keycmp;
    return t;
}

uint32_t tally_add(tally_table *t, void *key)
{
    if (!t) {
        db_assert("t != NULL", "support/tally_table", __LINE__);
        return 0;
    }
    tally_entry *e = static_cast<tally_entry *>(hash_lookup(t->table, key));
    if (e) {
        // Saturates rather than wrapping to 0, which would drop a busy key
        // to the bottom.
        if (e->count != UINT32_MAX)
            e->count++;
    } else {
        // in_top is not set here: the code relies on mem_alloc returning zeroed memory.
        e = static_cast<tally_entry *>(mem_alloc(sizeof(tally_entry)));
        e->key = key;
        e->count = 1;
        HASH_INSERT(t->table, key, e);
    }
    if (e->in_top) {
        sort_top(t);
    } else if (vec_size(t->top) < t->top_list_size) {
        vec_append(t->top, e);
        e->in_top = 1;
        sort_top(t);
    } else if (vec_size(t->top) > 0) {
        uint32_t last = vec_size(t->top) - 1;
        tally_entry *low = static_cast<tally_entry *>(vec_get(t->top, last));
        // A tie does not displace the last entry. In a full list with counts 5 and 3, a key
        // reaching 3 stays out; at 4 it takes the last slot. Both flags change with the slot.
        if (e->count > low->count) {
            low->in_top = 0;
            vec_set(t->top, e, last);
            e->in_top = 1;
            sort_top(t);
        }
    }
    return e->count;
}

void *tally_top(const tally_table *t)
{
    if (!t) {
        db_assert("t != NULL", "support/tally_table", __LINE__);
        return nullptr;
    }
    if (vec_size(t->top) == 0)
        return nullptr;
    return static_cast<tally_entry *>(vec_get(t->top, 0))->key;
}

// Hands out the live list, which later calls to tally_add reorder.
vector *tally_topList(const tally_table *t) { return t ? t->top : nullptr; }
uint32_t tally_topListSize(const tally_table *t) { return t ? t->top_list_size : 0; }
hash_table *tally_hashTable(const tally_table *t) { return t ? t->table : nullptr; }

// Both containers still hold the freed pointers afterwards. tally_clear and tally_destroy call
// this themselves.
void tally_freeEntries(tally_table *t)
{
    if (!t) {
        db_assert("t != NULL", "support/tally_table", __LINE__);
        return;
    }
    hash_foreach(t->table, nullptr, free_entry);
}

void tally_clear(tally_table *t)
{
    if (!t)
        return;
    // Must precede hash_clear, since only the table knows every entry.
    tally_freeEntries(t);
    hash_clear(t->table);
    vec_clear(t->top);
}

void tally_destroy(tally_table *t)
{
    if (!t)
        return;
    tally_freeEntries(t);
    hash_destroy(t->table);
    vec_destroy(t->top);
    free(t);
}
