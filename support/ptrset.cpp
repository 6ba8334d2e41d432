#include "support/ptrset.h"

#include "support/freecache.h"
#include "support/memory.h"
#include "support/skiplist.h"
#include "support/vector.h"

#define PS_MODULE "support/ptrset"
// Stringized here, before NULL in the condition text is expanded.
#define PS_CHECK(cond) ((cond) ? (void)0 : wex_container_fail(PS_MODULE, __LINE__, #cond))

namespace {
struct ptrset_snapshot {
    vector *members;          // null when the set had no table at the start
    ptrset_snapshot *next;
};
}  // namespace

struct ptrset {
    skiplist *table;          // keys and values are the members
    ptrset_snapshot *iterator;
    uint32_t serial;
    ptrset_cmp_fn comparator;
};

static freecache *free_sets;
static freecache *free_snapshots;
static uint32_t serial_counter;

static inline void *as_elem(uint64_t m) { return reinterpret_cast<void *>(m); }
static inline uint64_t as_member(void *e) { return reinterpret_cast<uint64_t>(e); }

// Members stand in order of their low 32 bits (the table's default hash);
// members that share those bits are told apart by their full value, so two
// pointers 4 GiB apart stay two members.
static int32_t member_cmp(uint64_t a, uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

static skiplist *new_table(void) { return skiplist_create(nullptr, member_cmp, nullptr, PS_MODULE, __LINE__); }

static inline bool has_members(const ptrset *s) { return s && s->table && skiplist_count(s->table) != 0; }

ptrset *ptrset_create(ptrset_cmp_fn cmp)
{
    if (!free_sets) {
        free_sets = freecache_create(sizeof(ptrset), 8192);
        free_snapshots = freecache_create(sizeof(ptrset_snapshot), 8192);
    }
    auto *s = static_cast<ptrset *>(freecache_alloc(free_sets));
    s->serial = serial_counter++;
    s->comparator = cmp;
    return s;
}

void ptrset_destroy(ptrset *s)
{
    if (!s)
        return;
    while (ptrset_snapshot *snap = s->iterator) {
        s->iterator = snap->next;
        vec_destroy(snap->members);
        freecache_free(free_snapshots, snap);
    }
    skiplist_destroy(s->table);
    freecache_free(free_sets, s);
}

ptrset *ptrset_copy(ptrset *so)
{
    PS_CHECK(so != NULL);
    ptrset *c = ptrset_create(so->comparator);
    if (so->table)
        c->table = skiplist_copy(so->table);
    return c;
}

void ptrset_assign(ptrset *dest, ptrset *src)
{
    PS_CHECK(src != NULL);
    PS_CHECK(dest != NULL);
    PS_CHECK(dest->iterator == NULL);
    skiplist_destroy(dest->table);
    dest->table = src->table ? skiplist_copy(src->table) : nullptr;
}

uint64_t ptrset_add(ptrset *sp, uint64_t m)
{
    PS_CHECK(sp != NULL);
    if (!sp->table)
        sp->table = new_table();
    return skiplist_insert(sp->table, m, m, PS_MODULE, __LINE__) ? 1 : m;
}

int ptrset_remove(ptrset *sp, uint64_t m)
{
    PS_CHECK(sp != NULL);
    return sp->table && skiplist_remove(sp->table, m) != 0 ? 1 : 0;
}

int ptrset_contains(ptrset *sp, uint64_t m)
{
    PS_CHECK(sp != NULL);
    return sp->table && skiplist_lookup(sp->table, m) != 0 ? 1 : 0;
}

// Calls fn on every member of s in table order, over a key vector, so that fn
// may change s.
template <class F> static void each_member(ptrset *s, F fn)
{
    if (!has_members(s))
        return;
    vector *keys = skiplist_keys(s->table);
    uint32_t n = vec_size(keys);
    for (uint32_t i = 0; i < n; i++)
        fn(as_member(vec_get(keys, i)));
    vec_destroy(keys);
}

// True when pred holds for every member of s.
template <class P> static bool all_members(ptrset *s, P pred)
{
    bool all = true;
    each_member(s, [&](uint64_t m) { all = all && pred(m); });
    return all;
}

void ptrset_unionWith(ptrset *sd, ptrset *ss)
{
    PS_CHECK(ss != NULL);
    PS_CHECK(sd != NULL);
    each_member(ss, [&](uint64_t m) { ptrset_add(sd, m); });
}

void ptrset_intersectWith(ptrset *sd, ptrset *ss)
{
    PS_CHECK(ss != NULL);
    PS_CHECK(sd != NULL);
    if (!has_members(ss)) {
        skiplist_destroy(sd->table);
        sd->table = nullptr;
        return;
    }
    each_member(sd, [&](uint64_t m) {
        if (!ptrset_contains(ss, m))
            skiplist_remove(sd->table, m);
    });
}

void ptrset_subtract(ptrset *sd, ptrset *ss)
{
    PS_CHECK(ss != NULL);
    PS_CHECK(sd != NULL);
    if (!sd->table)
        return;
    each_member(ss, [&](uint64_t m) { skiplist_remove(sd->table, m); });
}

void ptrset_xorWith(ptrset *sp, ptrset *ss)
{
    PS_CHECK(sp != NULL);
    PS_CHECK(ss != NULL);
    each_member(ss, [&](uint64_t m) {
        if (!ptrset_remove(sp, m))
            ptrset_add(sp, m);
    });
}

ptrset *ptrset_union(ptrset *so, ptrset *s2)
{
    ptrset *r = ptrset_copy(so);
    if (s2)
        ptrset_unionWith(r, s2);
    return r;
}

// New set with so's comparator and the members of so that are in s2 (or,
// with in_s2 false, that are not).
static ptrset *filtered(ptrset *so, ptrset *s2, bool in_s2)
{
    PS_CHECK(so != NULL);
    ptrset *r = ptrset_create(so->comparator);
    each_member(so, [&](uint64_t m) {
        if ((s2 && ptrset_contains(s2, m)) == in_s2)
            ptrset_add(r, m);
    });
    return r;
}

ptrset *ptrset_intersection(ptrset *so, ptrset *s2) { return filtered(so, s2, true); }

ptrset *ptrset_difference(ptrset *so, ptrset *s2) { return filtered(so, s2, false); }

int ptrset_hasOthers(ptrset *s1, ptrset *s2)
{
    PS_CHECK(s1 != NULL);
    PS_CHECK(s2 != NULL);
    if (!has_members(s1))
        return 0;
    if (!has_members(s2))
        return 1;
    return all_members(s1, [&](uint64_t m) { return ptrset_contains(s2, m) != 0; }) ? 0 : 1;
}

int ptrset_equal(ptrset *s1, ptrset *s2)
{
    PS_CHECK(s1 != NULL);
    PS_CHECK(s2 != NULL);
    if (ptrset_size(s1) != ptrset_size(s2))
        return 0;
    return all_members(s1, [&](uint64_t m) { return ptrset_contains(s2, m) != 0; }) ? 1 : 0;
}

int ptrset_intersects(ptrset *sp1, ptrset *sp2)
{
    PS_CHECK(sp1 != NULL);
    PS_CHECK(sp2 != NULL);
    if (!has_members(sp1) || !has_members(sp2))
        return 0;
    return all_members(sp2, [&](uint64_t m) { return ptrset_contains(sp1, m) == 0; }) ? 0 : 1;
}

int ptrset_containsAll(ptrset *sp1, ptrset *sp2)
{
    PS_CHECK(sp1 != NULL);
    PS_CHECK(sp2 != NULL);
    return all_members(sp2, [&](uint64_t m) { return ptrset_contains(sp1, m) != 0; }) ? 1 : 0;
}

uint32_t ptrset_hash(ptrset *s)
{
    uint32_t h = 0;
    each_member(s, [&](uint64_t m) { h += static_cast<uint32_t>(m); });
    return h;
}

vector *ptrset_toVector(ptrset *sp)
{
    PS_CHECK(sp != NULL);
    vector *v = sp->table ? skiplist_keys(sp->table) : vec_create(PS_MODULE, __LINE__);
    if (sp->comparator)
        vec_sort(v, sp->comparator);
    return v;
}

void ptrset_clear(ptrset *sp)
{
    PS_CHECK(sp != NULL);
    skiplist_destroy(sp->table);
    sp->table = nullptr;
}

int ptrset_isEmpty(ptrset *s) { return has_members(s) ? 0 : 1; }

uint32_t ptrset_size(ptrset *s) { return s && s->table ? skiplist_count(s->table) : 0; }

uint64_t ptrset_minMember(ptrset *sp)
{
    PS_CHECK(sp != NULL);
    return sp->table ? skiplist_first(sp->table) : 0;
}

uint32_t ptrset_serial(ptrset *sp)
{
    PS_CHECK(sp != NULL);
    return sp->serial;
}

ptrset_cmp_fn ptrset_comparator(ptrset *sp)
{
    PS_CHECK(sp != NULL);
    return sp->comparator;
}

// Every begin pushes a snapshot, an empty one for a set without table, so
// that each end pops the snapshot of its own loop: a nested loop over a set
// that had no table never ends the outer loop's iteration, and a loop over a
// set that gains its first member meanwhile stays well defined.
void ptrset_iterBegin(ptrset *sp)
{
    PS_CHECK(sp != NULL);
    auto *snap = static_cast<ptrset_snapshot *>(freecache_alloc(free_snapshots));
    if (sp->table) {
        snap->members = ptrset_toVector(sp);
        vec_iterBegin(snap->members);
    }
    snap->next = sp->iterator;
    sp->iterator = snap;
}

uint64_t ptrset_first(ptrset *sp)
{
    ptrset_iterBegin(sp);
    return ptrset_iterNext(sp);
}

int ptrset_iterHasNext(ptrset *sp)
{
    PS_CHECK(sp != NULL);
    PS_CHECK(sp->table == NULL || sp->iterator != NULL);
    return sp->iterator ? vec_iterHasNext(sp->iterator->members) : 0;
}

uint64_t ptrset_iterNext(ptrset *sp)
{
    PS_CHECK(sp != NULL);
    return sp->iterator ? as_member(vec_iterNext(sp->iterator->members)) : 0;
}

uint64_t ptrset_iterCurrent(ptrset *sp)
{
    PS_CHECK(sp != NULL);
    return sp->iterator ? as_member(vec_iterCurrent(sp->iterator->members)) : 0;
}

uint32_t ptrset_iterEnd(ptrset *sp, uint32_t more)
{
    PS_CHECK(sp != NULL);
    if (more || !sp->iterator)
        return more;
    ptrset_snapshot *snap = sp->iterator;
    sp->iterator = snap->next;
    vec_destroy(snap->members);
    freecache_free(free_snapshots, snap);
    return more;
}
