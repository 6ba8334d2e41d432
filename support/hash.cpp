/*
 * Maps pointer keys to pointer values in a fixed number of chained buckets, picked by the hash
 * function's result modulo that number. New entries go to the end of their chain, so a bucket
 * keeps insertion order. Chain nodes come from one free list shared by the tables and return to
 * it, not to the heap. Just the pointers are stored: keys and values are not copied or freed here.
 * A table created while tracking is on also gets a record of its fill and clashes, which outlives
 * the table so that hash_dumpMasterList can still print it.
 */
#include "support/hash.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#define HASH_CHECK(cond) WEX_CHECK("support/hash", cond, #cond)
#define is_alive(h) ((h)->track == nullptr || ((h)->track->flags & 1u))

namespace {

struct hash_node {
    void *value;
    void *key;
    hash_node *next;
};

constexpr uint32_t REC_ALIVE = 1, REC_VOIDCMP = 2, REC_VOIDHASH = 4;

struct hash_record {
    hash_table *table;
    uint32_t flags;
    const char *file;
    uint32_t line;
    uint32_t capacity;
    uint32_t max_usage;
    uint32_t max_util;
    uint32_t util;
    uint32_t clashes;
};

}  // namespace

struct hash_table {
    uint32_t size;
    uint32_t count;
    hash_fn hash;
    hash_cmp_fn cmp;
    hash_node **buckets;
    hash_record *track;
};

namespace {

hash_node *free_nodes = nullptr;
bool tracking = false;
std::vector<hash_record *> *master_list = nullptr;

// A recycled node has only its link cleared; key and value still hold old pointers, so the caller
// must set both.
hash_node *take_node()
{
    hash_node *n = free_nodes;
    if (!n)
        return static_cast<hash_node *>(mem_alloc(sizeof(hash_node)));
    free_nodes = n->next;
    n->next = nullptr;
    return n;
}

void give_node(hash_node *n)
{
    n->next = free_nodes;
    free_nodes = n;
}

hash_node **new_buckets(uint32_t size)
{
    return static_cast<hash_node **>(mem_alloc(static_cast<size_t>(size) * sizeof(hash_node *)));
}

uint32_t bucket_of(const hash_table *h, const void *key) { return h->hash(key) % h->size; }

void free_chains(hash_table *h)
{
    for (uint32_t b = 0; b < h->size; b++) {
        for (hash_node *n = h->buckets[b]; n;) {
            hash_node *next = n->next;
            give_node(n);
            n = next;
        }
        h->buckets[b] = nullptr;
    }
    h->count = 0;
    if (h->track)
        h->track->util = 0;
}

// Copies src's chains into h's (empty) buckets of the same count.
void copy_chains(hash_table *h, const hash_table *src)
{
    for (uint32_t b = 0; b < src->size; b++) {
        hash_node **tail = &h->buckets[b];
        // Appending through tail keeps each chain in src's order. The nodes are new, while the
        // keys and values are shared with src.
        for (const hash_node *n = src->buckets[b]; n; n = n->next) {
            hash_node *c = take_node();
            c->key = n->key;
            c->value = n->value;
            *tail = c;
            tail = &c->next;
        }
    }
    h->count = src->count;
}

}  // namespace

hash_table *hash_create(uint32_t size, hash_fn hash, hash_cmp_fn cmp, const char *file, int line)
{
    HASH_CHECK(size != 0);
    hash_table *h = static_cast<hash_table *>(mem_alloc(sizeof(hash_table)));
    h->size = size;
    h->hash = hash ? hash : hash_voidhash;
    h->cmp = cmp ? cmp : hash_voidcmp;
    h->buckets = new_buckets(size);
    // Switching tracking later leaves existing tables as they are. The flags note where a default
    // function stood in for a null argument.
    if (tracking) {
        hash_record *r = static_cast<hash_record *>(mem_alloc(sizeof(hash_record)));
        r->table = h;
        r->flags = REC_ALIVE | (cmp ? 0 : REC_VOIDCMP) | (hash ? 0 : REC_VOIDHASH);
        r->file = file;
        r->line = static_cast<uint32_t>(line);
        r->capacity = size;
        h->track = r;
        if (!master_list)
            master_list = new std::vector<hash_record *>;
        master_list->push_back(r);
    }
    return h;
}

hash_table *hash_copy(const hash_table *src, const char *file, int line)
{
    hash_table *h = static_cast<hash_table *>(mem_alloc(sizeof(hash_table)));
    h->size = src->size;
    h->hash = src->hash;
    h->cmp = src->cmp;
    h->buckets = new_buckets(src->size);
    copy_chains(h, src);
    if (src->track) {
        hash_record *r = static_cast<hash_record *>(mem_alloc(sizeof(hash_record)));
        *r = *src->track;
        r->table = h;
        r->file = file;
        r->line = static_cast<uint32_t>(line);
        h->track = r;
    }
    return h;
}

hash_table *hash_assign(hash_table *dst, const hash_table *src, const char *file, int line)
{
    if (!src) {
        hash_destroy(dst);
        return nullptr;
    }
    if (!dst)
        return hash_copy(src, file, line);
    // Must come before hash_clear, which would otherwise empty the source as well.
    if (dst == src)
        return dst;
    hash_clear(dst);
    if (dst->size != src->size) {
        free(dst->buckets);
        dst->size = src->size;
        dst->buckets = new_buckets(src->size);
        if (dst->track)
            dst->track->capacity = src->size;
    }
    copy_chains(dst, src);
    if (dst->track) {
        hash_record *r = dst->track;
        for (uint32_t b = 0; b < dst->size; b++)
            r->util += dst->buckets[b] != nullptr;
        r->max_util = std::max(r->max_util, r->util);
        r->max_usage = std::max(r->max_usage, dst->count);
    }
    return dst;
}

void hash_destroy(hash_table *h)
{
    if (!h)
        return;
    HASH_CHECK(is_alive(h));
    free_chains(h);
    free(h->buckets);
    h->buckets = nullptr;
    if (h->track) {
        // Kept as a dead, empty header so that later use is caught by the
        // liveness check rather than reading freed memory.
        h->track->flags &= ~REC_ALIVE;
        // A single empty bucket keeps the modulo in bucket_of valid and lets calls without a
        // liveness check, such as hash_lookup, find nothing.
        h->size = 1;
        h->buckets = new_buckets(1);
        return;
    }
    free(h);
}

void hash_clear(hash_table *h) { free_chains(h); }

int hash_insert(hash_table *h, void *key, void *value, const char *file, int line)
{
    HASH_CHECK(is_alive(h));
    uint32_t b = bucket_of(h, key);
    hash_node **tail = &h->buckets[b];
    int met = 0;
    // The walk finds an equal key, which makes the insertion fail and keeps the old value, or
    // stops at the null link where the new node belongs. met counts the nodes passed: with 2
    // already in the bucket, clashes grows by 2, while 0 means the bucket was empty and util grows
    // by 1.
    for (; *tail; tail = &(*tail)->next, met++)
        if (h->cmp((*tail)->key, key) == 0)
            return 0;
    hash_node *n = take_node();
    n->key = key;
    n->value = value;
    *tail = n;
    h->count++;
    if (hash_record *r = h->track) {
        if (met) {
            wex_trace(file, line, "HASH @ %s:%d (%u/%u) clashed %d times inserting (%p,%p)", r->file,
                      static_cast<int>(r->line), h->count, h->size, met, key, value);
            r->clashes += static_cast<uint32_t>(met);
        } else {
            r->util++;
            r->max_util = std::max(r->max_util, r->util);
        }
        r->max_usage = std::max(r->max_usage, h->count);
    }
    return 1;
}

void *hash_remove(hash_table *h, const void *key)
{
    HASH_CHECK(is_alive(h));
    uint32_t b = bucket_of(h, key);
    // link points at whichever pointer leads to the node, the bucket head or the previous node's
    // next, so both cases unlink in the same way.
    for (hash_node **link = &h->buckets[b]; *link; link = &(*link)->next) {
        hash_node *n = *link;
        if (h->cmp(n->key, key) != 0)
            continue;
        *link = n->next;
        void *value = n->value;
        give_node(n);
        h->count--;
        if (h->track && !h->buckets[b])
            h->track->util--;
        return value;
    }
    return nullptr;
}

int hash_replace(hash_table *h, void *key, void *value)
{
    if (hash_lookup(h, key))
        hash_remove(h, key);
    return hash_insert(h, key, value, __FILE__, __LINE__);
}

namespace {

const hash_node *find(const hash_table *h, const void *key)
{
    for (const hash_node *n = h->buckets[bucket_of(h, key)]; n; n = n->next)
        if (h->cmp(n->key, key) == 0)
            return n;
    return nullptr;
}

}  // namespace

// Null means either no such key or a stored null; hash_haskey tells the two apart.
void *hash_lookup(const hash_table *h, const void *key)
{
    const hash_node *n = find(h, key);
    return n ? n->value : nullptr;
}

int hash_haskey(const hash_table *h, const void *key) { return find(h, key) != nullptr; }

uint32_t hash_count(const hash_table *h) { return h->count; }

namespace {

vector *collect(const hash_table *h, bool keys)
{
    vector *v = vec_create("support/hash", __LINE__);
    // Walks bucket by bucket, so the order follows the hash values, not insertion across the
    // table. Keys and values of an unchanged table come out in matching positions.
    for (uint32_t b = 0; b < h->size; b++)
        for (const hash_node *n = h->buckets[b]; n; n = n->next)
            vec_append(v, keys ? n->key : n->value);
    return v;
}

}  // namespace

vector *hash_keys(const hash_table *h) { return collect(h, true); }

vector *hash_values(const hash_table *h) { return collect(h, false); }

// Stops at the first non-zero result of the visitor and returns it; 0 means that the walk was
// completed. A visitor must not remove the entry after the one it is given, as next would then
// point at a node on the free list.
int hash_foreach(const hash_table *h, void *arg, hash_visit_fn fn)
{
    for (uint32_t b = 0; b < h->size; b++) {
        for (const hash_node *n = h->buckets[b]; n;) {
            // Read the link first: the visitor may remove the entry it is given.
            const hash_node *next = n->next;
            if (int r = fn(arg, n->key, n->value))
                return r;
            n = next;
        }
    }
    return 0;
}

uint32_t hash_string(const void *text)
{
    uint32_t h = 5381;
    // Bytes count as signed whatever the platform's char is, so 0xE9 adds -23, wrapping modulo
    // 2^32. "ab" gives 5381 * 33 + 97 = 177670, then 177670 * 33 + 98 = 5863208.
    for (const signed char *s = static_cast<const signed char *>(text); *s; s++)
        h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(*s));
    return h;
}

namespace {

int lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

}  // namespace

// Goes with hash_stricmp: both fold just A to Z, so keys that compare equal land in the same
// bucket. Pairing hash_stricmp with hash_string would hash "A" and "a" differently and miss such
// matches.
uint32_t hash_stringNoCase(const void *text)
{
    uint32_t h = 5381;
    for (const signed char *s = static_cast<const signed char *>(text); *s; s++)
        h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(lower(*s))));
    return h;
}

int hash_strcmp(const void *a, const void *b)
{
    return strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

int hash_stricmp(const void *a, const void *b)
{
    const unsigned char *x = static_cast<const unsigned char *>(a);
    const unsigned char *y = static_cast<const unsigned char *>(b);
    for (;; x++, y++) {
        int d = lower(*x) - lower(*y);
        if (d != 0 || *x == 0)
            return d;
    }
}

// Keeps the low 32 bits of the address. With hash_voidcmp, which tells equal from unequal but
// gives no order, keys are matched by identity.
uint32_t hash_voidhash(const void *key) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)); }

int hash_voidcmp(const void *a, const void *b) { return a != b; }

void hash_setTracking(uint8_t on) { tracking = on != 0; }

void hash_dumpMasterList(void)
{
    if (!master_list)
        return;
    // Sorting a copy leaves the master list in creation order, and the stable sort keeps that
    // order among tables with equally many clashes.
    std::vector<hash_record *> recs = *master_list;
    std::stable_sort(recs.begin(), recs.end(),
                     [](const hash_record *a, const hash_record *b) { return a->clashes > b->clashes; });
    wex_trace(nullptr, 0, "# Hash Table Master List:");
    wex_trace(nullptr, 0,
              "# ptr    file:line    max_util/capacity    max_usage/capacity    clashes    voidcmp    voidhash    alive");
    auto yn = [](bool b) { return b ? 'Y' : 'n'; };
    for (const hash_record *r : recs)
        wex_trace(nullptr, 0, "# %p    %s:%d    %u/%u    %u/%u    %u    %c    %c    %c", static_cast<const void *>(r->table),
                  r->file, static_cast<int>(r->line), r->max_util, r->capacity, r->max_usage, r->capacity, r->clashes,
                  yn(r->flags & REC_VOIDCMP), yn(r->flags & REC_VOIDHASH), yn(r->flags & REC_ALIVE));
}
