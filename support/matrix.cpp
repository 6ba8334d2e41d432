#include "support/matrix.h"

#include <cstdlib>
#include <cstring>

#include "support/memory.h"
#include "support/skiplist.h"
#include "support/vector.h"

#define MX_MODULE "support/matrix"
// Stringized here, before NULL in the condition text is expanded.
#define MX_CHECK(cond) ((cond) ? (void)0 : wex_container_fail(MX_MODULE, __LINE__, #cond))

namespace {
struct matrix_entry {
    matrix *owner;          // gives the hash and compare the dimension count
    uint64_t value;
    uint64_t indices[];
};
}  // namespace

struct matrix {
    uint32_t dimensions;
    skiplist *entries;      // keys and values are the entries
    matrix_entry *scratch;  // lookups fill this instead of allocating
};

static inline const matrix_entry *entry_of(uint64_t key) { return reinterpret_cast<const matrix_entry *>(key); }

static size_t entry_size(uint32_t dims) { return sizeof(matrix_entry) + dims * sizeof(uint64_t); }

// Sum of the indices' low 32 bits.
static uint32_t matrix_hashKey(uint64_t key)
{
    const matrix_entry *e = entry_of(key);
    uint32_t h = 0;
    for (uint32_t i = 0; i < e->owner->dimensions; i++)
        h += static_cast<uint32_t>(e->indices[i]);
    return h;
}

// From the last dimension to the first, the first pair that differs decides:
// by the indices' low 32 bits read as signed numbers, then by the full values,
// which keeps the order transitive for indices far apart (pointers) and keeps
// tuples that differ only above bit 31 apart.
static int32_t matrix_cmpKey(uint64_t ka, uint64_t kb)
{
    const matrix_entry *a = entry_of(ka), *b = entry_of(kb);
    for (uint32_t i = a->owner->dimensions; i-- > 0;) {
        uint64_t x = a->indices[i], y = b->indices[i];
        if (x == y)
            continue;
        int32_t lx = static_cast<int32_t>(x), ly = static_cast<int32_t>(y);
        if (lx != ly)
            return lx < ly ? -1 : 1;
        return x < y ? -1 : 1;
    }
    return 0;
}

matrix *matrix_create(uint32_t dimensions)
{
    auto *m = static_cast<matrix *>(mem_alloc(sizeof(matrix)));
    m->dimensions = dimensions;
    m->entries = skiplist_create(matrix_hashKey, matrix_cmpKey, nullptr, MX_MODULE, __LINE__);
    m->scratch = static_cast<matrix_entry *>(mem_alloc(entry_size(dimensions)));
    m->scratch->owner = m;
    return m;
}

static void free_entry(void *, uint64_t key, uint64_t) { std::free(reinterpret_cast<void *>(key)); }

void matrix_clear(matrix *m)
{
    skiplist_foreach(m->entries, nullptr, free_entry);
    skiplist_clear(m->entries);
}

void matrix_destroy(matrix *m)
{
    if (!m)
        return;
    skiplist_foreach(m->entries, nullptr, free_entry);
    skiplist_destroy(m->entries);
    std::free(m->scratch);
    std::free(m);
}

static void append_value(void *v, uint64_t, uint64_t entry)
{
    vec_append(static_cast<vector *>(v), reinterpret_cast<void *>(entry_of(entry)->value));
}

vector *matrix_values(matrix *m)
{
    vector *v = vec_create(MX_MODULE, __LINE__);
    skiplist_foreach(m->entries, v, append_value);
    return v;
}

static matrix_entry *find(matrix *m, uint32_t n, const uint64_t *indices)
{
    MX_CHECK(n == m->dimensions);
    std::memcpy(m->scratch->indices, indices, n * sizeof(uint64_t));
    return reinterpret_cast<matrix_entry *>(skiplist_lookup(m->entries, reinterpret_cast<uint64_t>(m->scratch)));
}

uint64_t matrix_getv(matrix *m, uint32_t n, const uint64_t *indices)
{
    const matrix_entry *e = find(m, n, indices);
    return e ? e->value : 0;
}

uint64_t matrix_setv(matrix *m, uint64_t value, uint32_t n, const uint64_t *indices)
{
    matrix_entry *e = find(m, n, indices);
    if (e) {
        uint64_t old = e->value;
        e->value = value;
        return old;
    }
    e = static_cast<matrix_entry *>(mem_alloc(entry_size(m->dimensions)));
    std::memcpy(e, m->scratch, entry_size(m->dimensions));
    e->value = value;
    uint64_t key = reinterpret_cast<uint64_t>(e);
    skiplist_insert(m->entries, key, key, MX_MODULE, __LINE__);
    return 0;
}
