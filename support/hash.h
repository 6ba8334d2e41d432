// Chained hash table with a fixed bucket count and caller-supplied hash and
// key compare. Keys and values are opaque pointer-sized values.
#ifndef WEX_COMMON_HASH_H
#define WEX_COMMON_HASH_H

#include <cstdint>

#include "support/vector.h"

// Opaque to callers, who hold a pointer and work through the functions below. A table is given its
// bucket count, hash and key compare when it is made. Chains form by hash value, so two keys that
// compare equal must also hash alike; otherwise a lookup would search the wrong chain.
struct hash_table;

typedef uint32_t (*hash_fn)(const void *key);
typedef int (*hash_cmp_fn)(const void *a, const void *b);       // 0 when equal
typedef int (*hash_visit_fn)(void *arg, void *key, void *value); // nonzero stops

hash_table *hash_create(uint32_t size, hash_fn hash, hash_cmp_fn cmp, const char *file, int line);
hash_table *hash_copy(const hash_table *h, const char *file, int line);
hash_table *hash_assign(hash_table *dst, const hash_table *src, const char *file, int line);
// These macros expand where they are used, so __FILE__ and __LINE__ give the caller's position. A
// direct call to hash_create has to supply that position itself.
#define HASH_CREATE(size, hash, cmp) hash_create((size), (hash), (cmp), __FILE__, __LINE__)
#define HASH_COPY(h) hash_copy((h), __FILE__, __LINE__)
#define HASH_ASSIGN(dst, src) hash_assign((dst), (src), __FILE__, __LINE__)

void hash_destroy(hash_table *h);                               // null: nothing
void hash_clear(hash_table *h);
// Takes a source position as the creating calls do, while hash_replace and hash_remove take none;
// HASH_INSERT fills it in.
int hash_insert(hash_table *h, void *key, void *value, const char *file, int line);
#define HASH_INSERT(h, key, value) hash_insert((h), (key), (value), __FILE__, __LINE__)
void *hash_remove(hash_table *h, const void *key);
int hash_replace(hash_table *h, void *key, void *value);
void *hash_lookup(const hash_table *h, const void *key);
int hash_haskey(const hash_table *h, const void *key);
uint32_t hash_count(const hash_table *h);
vector *hash_keys(const hash_table *h);
vector *hash_values(const hash_table *h);
int hash_foreach(const hash_table *h, void *arg, hash_visit_fn fn);

uint32_t hash_string(const void *text);
uint32_t hash_stringNoCase(const void *text);
int hash_strcmp(const void *a, const void *b);
int hash_stricmp(const void *a, const void *b);
uint32_t hash_voidhash(const void *key);
int hash_voidcmp(const void *a, const void *b);

void hash_setTracking(uint8_t on);
void hash_dumpMasterList(void);

#endif
