/*
 * Keeps 64-bit keys and values in a linked list sorted by key hash and then by key compare, with
 * sparser upper levels that let a walk skip ahead. Lookups, insertions and removals go through
 * search, which leaves the predecessors it passed in the list's path array; insertion and removal
 * relink nodes from that array straight afterwards, so no other search on the same list may come
 * between. Even plain lookups write path, so threads sharing a list need a lock. When tracking is
 * on, each new list also gets a statistics record in a global vector, which the dump reads and
 * which outlives the list.
 */
#include "support/skiplist.h"

#include <cstdlib>
#include <cstring>

#include "support/flavour.h"
#include "support/memory.h"
#include "support/stringcache.h"
#include "support/vector.h"

#define SL_MODULE "support/skiplist"
// Stringized here, before NULL in the condition text is expanded.
#define SL_CHECK(cond) ((cond) ? (void)0 : wex_container_fail(SL_MODULE, __LINE__, #cond))

// The hash is stored with the node so that a walk calls the compare function only when hashes tie.
// Only forward[0] to forward[order - 1] may be used; the head is the exception in size, as it is
// allocated with SKIPLIST_MAX_LEVEL slots whatever its order says.
struct skiplist_node {
    uint64_t value;
    uint64_t key;
    uint32_t hash;
    uint32_t order;            // levels of this node; the head's is the list's top level
    uint32_t number;
    skiplist_node *forward[];  // one per level
};

namespace {

constexpr uint32_t DBG_ALIVE = 1, DBG_VOIDCMP = 2, DBG_VOIDHASH = 4;

// One record per list created while tracking is on. It stays in master_list after the list is
// destroyed, so the list pointer is then good only for printing. The file pointer is stored as
// given and must stay valid for as long as a dump may run.
struct skiplist_debug {
    skiplist *list;
    uint32_t flags;
    const char *file;
    uint32_t line;
    uint32_t max_usage;
    uint32_t clashes;
    uint32_t inserts;
    uint32_t max_chain;
    skiplist_str_fn key_tostring;
};

// search treats insertion and removal alike; only SEARCH_LOOKUP may stop early, which leaves path
// incomplete. Callers that read path afterwards must therefore use one of the other two modes.
enum search_mode { SEARCH_LOOKUP, SEARCH_INSERT, SEARCH_REMOVE };

}  // namespace

struct skiplist {
    skiplist_node *head;
    // Scratch space filled by search: per level, the last node before the key sought. It holds
    // only until the next search or change to the list.
    skiplist_node *path[SKIPLIST_MAX_LEVEL];
    uint32_t count;
    skiplist_hash_fn hash;
    skiplist_cmp_fn cmp;
    skiplist_debug *debug;
};

// Shared by all lists, and heads take a number too, so numbers within one list need not be
// consecutive.
static uint32_t node_counter;
static bool tracking;
static bool seeded;
static vector *master_list;

static inline bool isalive(const skiplist *h) { return h->debug && (h->debug->flags & DBG_ALIVE); }

static skiplist_node *node_new(uint32_t levels)
{
    auto *n = static_cast<skiplist_node *>(mem_alloc(sizeof(skiplist_node) + levels * sizeof(skiplist_node *)));
    n->number = node_counter++;
    return n;
}

uint32_t skiplist_voidhash(uint64_t key) { return static_cast<uint32_t>(key); }

int32_t skiplist_voidcmp(uint64_t a, uint64_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a - b)); }

// Doubles the sum before adding each character, the terminator included, so the result ends with
// one extra doubling. "ac" gives 97, then 2 * 97 + 99 = 293, then 586; "ba" gives 98, 293 and 586
// as well, a clash that the key compare has to settle. Bytes from 0x80 up count as negative
// numbers, whatever the sign of plain char on the host.
uint32_t skiplist_strhash(const char *text)
{
    uint32_t h = 0;
    const signed char *p = reinterpret_cast<const signed char *>(text);
    for (;; p++) {
        h = 2 * h + static_cast<uint32_t>(static_cast<int32_t>(*p));
        if (*p == 0)
            break;
    }
    return h;
}

uint32_t skiplist_strKeyHash(uint64_t key) { return skiplist_strhash(reinterpret_cast<const char *>(key)); }

int32_t skiplist_strKeyCmp(uint64_t a, uint64_t b)
{
    return std::strcmp(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b));
}

static const char *default_key_tostring(uint64_t key)
{
    if (key == 0)
        return "NULL";
    return sc_printf("%p", reinterpret_cast<void *>(key));
}

// Count, path, the head's links and, without tracking, debug are not set here: the code relies on
// mem_alloc returning zeroed memory. Tracking is decided at this point for the life of the list.
skiplist *skiplist_create(skiplist_hash_fn hash, skiplist_cmp_fn cmp, skiplist_str_fn key_tostring,
                          const char *file, int line)
{
    auto *h = static_cast<skiplist *>(mem_alloc(sizeof(skiplist)));
    h->head = node_new(SKIPLIST_MAX_LEVEL);
    h->head->order = 1;
    h->hash = hash ? hash : skiplist_voidhash;
    h->cmp = cmp ? cmp : skiplist_voidcmp;
    if (tracking) {
        auto *d = static_cast<skiplist_debug *>(mem_alloc(sizeof(skiplist_debug)));
        d->list = h;
        d->flags = DBG_ALIVE | (cmp ? 0 : DBG_VOIDCMP) | (hash ? 0 : DBG_VOIDHASH);
        d->file = file;
        d->line = static_cast<uint32_t>(line);
        d->key_tostring = key_tostring ? key_tostring : default_key_tostring;
        if (!master_list)
            master_list = vec_create(SL_MODULE, __LINE__);
        vec_append(master_list, d);
        h->debug = d;
    }
    return h;
}

// Every node is linked on level 0, so that one chain reaches them all. The head's links dangle
// afterwards, so the caller must reset them or free the head.
static void free_nodes(skiplist *h)
{
    skiplist_node *n = h->head->forward[0];
    while (n) {
        // The link has to be read before the node that holds it is freed.
        skiplist_node *next = n->forward[0];
        std::free(n);
        n = next;
    }
}

// Frees the nodes but not what keys or values may point to. A tracked list's record is only marked
// as no longer alive, so the dump can still report it.
void skiplist_destroy(skiplist *h)
{
    if (!h)
        return;
    if (h->debug) {
        SL_CHECK(isalive(h));
        h->debug->flags &= ~DBG_ALIVE;
    }
    free_nodes(h);
    std::free(h->head);
    std::free(h);
}

void skiplist_clear(skiplist *h)
{
    free_nodes(h);
    std::memset(h->head->forward, 0, SKIPLIST_MAX_LEVEL * sizeof(skiplist_node *));
    // The recorded predecessors may be nodes that were just freed.
    std::memset(h->path, 0, sizeof h->path);
    h->head->order = 1;
    h->count = 0;
}

// Reinserts each entry, so the copy draws its own node heights and may have different levels. Keys
// and values are copied as plain numbers; anything they point to is shared. A tracked copy prints
// its keys with the default text function.
skiplist *skiplist_copy(skiplist *h)
{
    skiplist *c = skiplist_create(h->hash, h->cmp, nullptr, SL_MODULE, __LINE__);
    // Creation received real function pointers even where they are the defaults, so it did not set
    // these flags.
    if (c->debug) {
        // The copy shares the functions, defaults included.
        if (h->hash == skiplist_voidhash)
            c->debug->flags |= DBG_VOIDHASH;
        if (h->cmp == skiplist_voidcmp)
            c->debug->flags |= DBG_VOIDCMP;
    }
    for (skiplist_node *n = h->head->forward[0]; n; n = n->forward[0])
        skiplist_insert(c, n->key, n->value, SL_MODULE, __LINE__);
    return c;
}

// True while the walk on a level must go on past node n.
static inline bool before_key(const skiplist *h, const skiplist_node *n, uint64_t key, uint32_t hv)
{
    return n->hash < hv || (n->hash == hv && h->cmp(key, n->key) > 0);
}

static inline bool equals_key(const skiplist *h, const skiplist_node *n, uint64_t key, uint32_t hv)
{
    return n && n->hash == hv && h->cmp(key, n->key) == 0;
}

// Walks from the top level down. A lookup returns the key's node as soon as
// it is met; insertion and removal record on every level the last node
// before the key and return the key's node when present.
static skiplist_node *search(skiplist *h, uint64_t key, uint32_t hv, search_mode mode)
{
    if (mode != SEARCH_LOOKUP)
        std::memset(h->path, 0, sizeof h->path);
    // The walk never returns to the head when it drops a level. With hashes 10, 20 and 30, where
    // only 20 reaches the second level, a search for 30 steps to 20 there, drops down from 20 and
    // finds 30 next, without touching 10.
    skiplist_node *x = h->head;
    for (int lvl = static_cast<int>(h->head->order) - 1; lvl >= 0; lvl--) {
        skiplist_node *next = x->forward[lvl];
        while (next && before_key(h, next, key, hv)) {
            x = next;
            next = x->forward[lvl];
        }
        if (mode == SEARCH_LOOKUP && equals_key(h, next, key, hv))
            return next;
        h->path[lvl] = x;
    }
    skiplist_node *next = x->forward[0];
    return equals_key(h, next, key, hv) ? next : nullptr;
}

// Each further level needs another draw whose low two bits are zero, about one in four. The result
// is at most one above the current top and never over SKIPLIST_MAX_LEVEL: with top 1 the cap is 1
// and the order is 1 or 2; with top 16 the cap is 15 and the order at most 16.
static uint32_t choose_order(uint32_t top)
{
    if (!seeded) {
        // This sets the host generator for the whole program, once, at the first insertion into
        // any list.
        std::srand(0);
        (void)std::rand();
        seeded = true;
    }
    uint32_t cap = top < SKIPLIST_MAX_LEVEL - 1 ? top : SKIPLIST_MAX_LEVEL - 1;
    uint32_t order = 1;
    while ((std::rand() & 3) == 0 && order <= cap)
        order++;
    return order;
}

// Entries sharing the hash hv, for the tracked statistics.
static uint32_t chain_length(const skiplist *h, uint32_t hv)
{
    const skiplist_node *x = h->head;
    for (int lvl = static_cast<int>(h->head->order) - 1; lvl >= 0; lvl--)
        while (x->forward[lvl] && x->forward[lvl]->hash < hv)
            x = x->forward[lvl];
    uint32_t n = 0;
    for (x = x->forward[0]; x && x->hash == hv; x = x->forward[0])
        n++;
    return n;
}

static void trace_nodes(skiplist *h, skiplist_str_fn key_tostring)
{
    wex_trace(nullptr, 0, "HEAD(%4d)", static_cast<int>(h->count));
    for (skiplist_node *n = h->head; n; n = n->forward[0])
        skiplist_printNode(n, key_tostring);
}

// Checks only that hashes do not fall along each level, not the key order among equal hashes. It
// walks the whole list, so every insertion into a tracked list takes time in proportion to its
// size.
static void check_order(skiplist *h, const char *file, int line)
{
    for (int lvl = static_cast<int>(h->head->order) - 1; lvl >= 0; lvl--) {
        for (skiplist_node *n = h->head; n->forward[lvl]; n = n->forward[lvl]) {
            if (n->forward[lvl]->hash >= n->hash)
                continue;
            wex_trace(nullptr, 0, "SKIPLIST Node out-of-order: @ %s:%d", file, line);
            skiplist_printNode(n, h->debug->key_tostring);
            wex_trace(nullptr, 0, "List AFTER:");
            trace_nodes(h, h->debug->key_tostring);
            SL_CHECK(0);
        }
    }
}

int skiplist_insert(skiplist *h, uint64_t key, uint64_t value, const char *file, int line)
{
    // The condition becomes part of the failure text, which is why it is spelled with NULL.
    SL_CHECK(h->debug == NULL || isalive(h));
    uint32_t hv = h->hash(key);
    skiplist_debug *d = h->debug;
    if (search(h, key, hv, SEARCH_INSERT)) {
        if (d) {
            uint32_t chain = chain_length(h, hv);
            if (chain > d->max_chain)
                d->max_chain = chain;
        }
        return 0;
    }
    uint32_t order = choose_order(h->head->order);
    // A new top level is one the search did not visit, so its path slot is still null. The head
    // becomes the predecessor there; otherwise the check in the loop below would fail.
    if (order > h->head->order) {
        h->head->order = order;
        h->head->forward[order - 1] = nullptr;
        h->path[order - 1] = h->head;
    }
    skiplist_node *n = node_new(order);
    n->value = value;
    n->key = key;
    n->hash = hv;
    n->order = order;
    for (uint32_t lvl = 0; lvl < order; lvl++) {
        skiplist_node *op = h->path[lvl];
        SL_CHECK(op);
        n->forward[lvl] = op->forward[lvl];
        op->forward[lvl] = n;
    }
    uint32_t before = h->count++;
    if (d) {
        uint32_t chain = chain_length(h, hv);
        if (chain > d->max_chain)
            d->max_chain = chain;
        // Entries with equal hashes are adjacent, so the two neighbours are enough to tell whether
        // another one shares this hash.
        const skiplist_node *pred = h->path[0];
        const skiplist_node *succ = n->forward[0];
        if (pred->hash == hv || (succ && succ->hash == hv)) {
            d->clashes++;
            wex_trace(file, line, "SKIPLIST @ %s:%d (#%u) clashed %d times inserting (%p,%p)", d->file,
                      static_cast<int>(d->line), before, 1, reinterpret_cast<void *>(key),
                      reinterpret_cast<void *>(value));
        }
        d->inserts++;
        if (h->count > d->max_usage)
            d->max_usage = h->count;
        check_order(h, file, line);
    }
    return 1;
}

// Unlinks the node on each of its levels through the predecessors in path, then frees it. The
// list's top level is not lowered, even when the tallest node goes. A result of 0 can also be a
// stored value of 0; skiplist_haskey tells the two apart beforehand.
uint64_t skiplist_remove(skiplist *h, uint64_t key)
{
    skiplist_node *n = search(h, key, h->hash(key), SEARCH_REMOVE);
    if (!n)
        return 0;
    for (uint32_t lvl = 0; lvl < n->order; lvl++) {
        skiplist_node *op = h->path[lvl];
        SL_CHECK(op);
        op->forward[lvl] = n->forward[lvl];
    }
    h->count--;
    uint64_t value = n->value;
    std::free(n);
    return value;
}

uint64_t skiplist_lookup(skiplist *h, uint64_t key)
{
    skiplist_node *n = search(h, key, h->hash(key), SEARCH_LOOKUP);
    return n ? n->value : 0;
}

int skiplist_haskey(skiplist *h, uint64_t key)
{
    return h && search(h, key, h->hash(key), SEARCH_LOOKUP) ? 1 : 0;
}

// Gives the value of the key itself or else of the entry just before its place, and 0 when nothing
// precedes it. "Before" means hash order, then compare order. With the default functions and keys
// 10 and 20, key 15 gives the value of 10 and key 5 gives 0.
uint64_t skiplist_lookupFloor(skiplist *h, uint64_t key)
{
    skiplist_node *n = search(h, key, h->hash(key), SEARCH_REMOVE);
    if (n)
        return n->value;
    return h->path[0] != h->head ? h->path[0]->value : 0;
}

// Works whether or not the key is present: with keys 10 and 20 under the default functions, both
// 10 and 15 give the value of 20, while 20 gives 0.
uint64_t skiplist_lookupNext(skiplist *h, uint64_t key)
{
    skiplist_node *n = search(h, key, h->hash(key), SEARCH_REMOVE);
    skiplist_node *next = n ? n->forward[0] : h->path[0]->forward[0];
    return next ? next->value : 0;
}

uint64_t skiplist_first(skiplist *h) { return h->head->forward[0] ? h->head->forward[0]->value : 0; }

uint32_t skiplist_count(skiplist *h) { return h->count; }

uint32_t skiplist_level(skiplist *h) { return h->head->order; }

vector *skiplist_keys(skiplist *h)
{
    // An empty list still asks for room for one element, and yields a vector with nothing
    // appended.
    vector *v = vec_createSized(h->count ? h->count : 1, SL_MODULE, __LINE__);
    for (skiplist_node *n = h->head->forward[0]; n; n = n->forward[0])
        vec_append(v, reinterpret_cast<void *>(n->key));
    return v;
}

vector *skiplist_values(skiplist *h)
{
    vector *v = vec_createSized(h->count ? h->count : 1, SL_MODULE, __LINE__);
    for (skiplist_node *n = h->head->forward[0]; n; n = n->forward[0])
        vec_append(v, reinterpret_cast<void *>(n->value));
    return v;
}

// The next link is read after fn returns, so fn must not remove the entry it is being given.
void skiplist_foreach(skiplist *h, void *arg, skiplist_visit_fn fn)
{
    for (skiplist_node *n = h->head->forward[0]; n; n = n->forward[0])
        fn(arg, n->key, n->value);
}

// Affects only lists created afterwards; existing ones keep or go on lacking their record.
void skiplist_setTracking(uint8_t on) { tracking = on != 0; }

#ifndef WEX_NO_SKIPLIST_DUMP
// Takes pointers to slots, not records. Negative means x is printed first: more clashes, then more
// insertions, then higher peak size.
static int cmp_debug(const void *a, const void *b)
{
    const auto *x = *static_cast<skiplist_debug *const *>(a);
    const auto *y = *static_cast<skiplist_debug *const *>(b);
    if (x->clashes != y->clashes)
        return x->clashes > y->clashes ? -1 : 1;
    if (x->inserts != y->inserts)
        return x->inserts > y->inserts ? -1 : 1;
    if (x->max_usage != y->max_usage)
        return x->max_usage > y->max_usage ? -1 : 1;
    // Remaining ties: creation order, so the dump is the same every run.
    return 0;
}
#endif

void skiplist_dumpMasterList(void)
{
#ifdef WEX_NO_SKIPLIST_DUMP
    // The drivers hold no skip lists worth listing.
#else
    wex_trace(nullptr, 0, "# Skiplist Master List:");
    if (!master_list) {
        wex_trace(nullptr, 0, "# None.");
        return;
    }
    // A stable order for ties: sort a copy holding creation order.
    vector *sorted = vec_copy(master_list, SL_MODULE, __LINE__);
    uint32_t n = vec_size(sorted);
    for (uint32_t i = 1; i < n; i++)   // insertion sort keeps ties in creation order
        for (uint32_t j = i; j > 0; j--) {
            void *a = vec_get(sorted, j - 1), *b = vec_get(sorted, j);
            if (cmp_debug(&a, &b) <= 0)
                break;
            vec_set(sorted, b, j - 1);
            vec_set(sorted, a, j);
        }
    wex_trace(nullptr, 0, "# ptr    file:line    max_usage    clashes/inserts    max_chain    voidcmp    voidhash    alive");
    for (uint32_t i = 0; i < n; i++) {
        const auto *d = static_cast<skiplist_debug *>(vec_get(sorted, i));
        wex_trace(nullptr, 0, "# %p    %s:%d    %u    %u/%u    %u    %c    %c    %c", static_cast<void *>(d->list),
                  d->file, static_cast<int>(d->line), d->max_usage, d->clashes, d->inserts, d->max_chain,
                  (d->flags & DBG_VOIDCMP) ? 'Y' : 'n', (d->flags & DBG_VOIDHASH) ? 'Y' : 'n',
                  (d->flags & DBG_ALIVE) ? 'Y' : 'n');
    }
    vec_destroy(sorted);
#endif
}

// Also used for the head, whose key was never set by an insertion, so key_tostring must accept
// that key as well.
void skiplist_printNode(skiplist_node *n, skiplist_str_fn key_tostring)
{
    SL_CHECK(key_tostring != NULL);
    wex_trace(nullptr, 0, "KEY: %s", key_tostring(n->key));
    wex_trace(nullptr, 0, "    number: %u", n->number);
    wex_trace(nullptr, 0, "    hash:   %X", n->hash);
    wex_trace(nullptr, 0, "    order:  %u", n->order);
    for (int lvl = static_cast<int>(n->order) - 1; lvl >= 0; lvl--) {
        const skiplist_node *next = n->forward[lvl];
        wex_trace(nullptr, 0, "        %u) %s", static_cast<unsigned>(lvl), next ? key_tostring(next->key) : "Nil");
    }
}

void skiplist_print(skiplist *h)
{
    // Only a tracked list has a key-to-text function to print with.
    SL_CHECK(h->debug != NULL);
    trace_nodes(h, h->debug->key_tostring);
}
