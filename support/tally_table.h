// Counts per key with a short list of the most frequent keys, highest first.
#ifndef WEX_COMMON_TALLY_TABLE_H
#define WEX_COMMON_TALLY_TABLE_H

#include <cstdint>

#include "support/hash.h"

struct tally_table;

// One counted key; the top list holds these.
struct tally_entry {
    void *key;
    uint32_t count;
    uint8_t in_top;
};

// Keys are the same key only when they are the same value (intern string
// keys). keycmp orders keys of equal count in the top list; it receives two
// keys (e.g. hash_stricmp for interned names), or may be null.
tally_table *tally_create(uint32_t buckets, uint32_t top_list_size, hash_fn hash, hash_cmp_fn keycmp);
uint32_t tally_add(tally_table *t, void *key);
void *tally_top(const tally_table *t);
vector *tally_topList(const tally_table *t);                 // of tally_entry *
uint32_t tally_topListSize(const tally_table *t);
hash_table *tally_hashTable(const tally_table *t);
void tally_clear(tally_table *t);
void tally_destroy(tally_table *t);
void tally_freeEntries(tally_table *t);

#endif
