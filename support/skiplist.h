// Ordered map of 64-bit keys to 64-bit values: entries stand in order of a
// 32-bit key hash, then of a key compare, so one structure gives exact-match
// lookups and ordered floor/successor queries. Node heights come from the
// host generator seeded with a fixed value, so every run builds the same
// structure.
#ifndef WEX_COMMON_SKIPLIST_H
#define WEX_COMMON_SKIPLIST_H

#include <cstdint>

struct vector;
struct skiplist;
struct skiplist_node;

typedef uint32_t (*skiplist_hash_fn)(uint64_t key);
// Negative when a orders first, 0 when equal.
typedef int32_t (*skiplist_cmp_fn)(uint64_t a, uint64_t b);
typedef const char *(*skiplist_str_fn)(uint64_t key);
typedef void (*skiplist_visit_fn)(void *arg, uint64_t key, uint64_t value);

#define SKIPLIST_MAX_LEVEL 16

// Missing hash/compare functions select skiplist_voidhash/skiplist_voidcmp;
// a missing key-to-text function prints the key as a pointer.
skiplist *skiplist_create(skiplist_hash_fn hash, skiplist_cmp_fn cmp, skiplist_str_fn key_tostring,
                          const char *file, int line);
void skiplist_destroy(skiplist *h);
void skiplist_clear(skiplist *h);
skiplist *skiplist_copy(skiplist *h);

// 1 when added; 0 when an equal key is present (the list is unchanged).
int skiplist_insert(skiplist *h, uint64_t key, uint64_t value, const char *file, int line);
// The removed entry's value, 0 when absent.
uint64_t skiplist_remove(skiplist *h, uint64_t key);
uint64_t skiplist_lookup(skiplist *h, uint64_t key);
int skiplist_haskey(skiplist *h, uint64_t key);              // h may be null
uint64_t skiplist_lookupFloor(skiplist *h, uint64_t key);
uint64_t skiplist_lookupNext(skiplist *h, uint64_t key);
uint64_t skiplist_first(skiplist *h);
uint32_t skiplist_count(skiplist *h);
// The current top level (1 for a new or cleared list).
uint32_t skiplist_level(skiplist *h);

vector *skiplist_keys(skiplist *h);
vector *skiplist_values(skiplist *h);
void skiplist_foreach(skiplist *h, void *arg, skiplist_visit_fn fn);

uint32_t skiplist_voidhash(uint64_t key);
int32_t skiplist_voidcmp(uint64_t a, uint64_t b);
uint32_t skiplist_strhash(const char *text);
// Hash and compare for keys that are C strings.
uint32_t skiplist_strKeyHash(uint64_t key);
int32_t skiplist_strKeyCmp(uint64_t a, uint64_t b);

void skiplist_setTracking(uint8_t on);
void skiplist_dumpMasterList(void);
void skiplist_print(skiplist *h);
void skiplist_printNode(skiplist_node *n, skiplist_str_fn key_tostring);

#endif
