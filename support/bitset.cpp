/*
 * Keeps each set as a fixed array of 64-bit words, one bit per number, so the set operations work
 * a word at a time. Sets and iterators come from two free lists that all sets share, made when the
 * first set is created. Calls that take a slot allocate its set only when there is something to
 * store, and readers treat null as no members. Iteration state hangs off the set as a stack, so
 * loops over one set may nest as long as each begin is matched by an end.
 */
#include "support/bitset.h"

#include <cstring>

#include "support/freecache.h"
#include "support/memory.h"
#include "support/stringcache.h"
#include "support/vector.h"

// Stringized here, before NULL in the condition text is expanded.
#define BS_CHECK(cond) ((cond) ? (void)0 : wex_container_fail("support/bitset", __LINE__, #cond))
// A limit of 128 gives two words and a limit of 64 gives one; the loops below adapt to either.
#define BS_WORDS (BITSET_MAXNUM / 64)

namespace {
struct bitset_iter {
    uint32_t position;   // next number to examine
    bitset_iter *next;
};
}  // namespace

struct bitset {
    // Number n is bit n % 64 of words[n / 64].
    uint64_t words[BS_WORDS];
    uint32_t serial;
    // Innermost running iteration first; null when none is running.
    bitset_iter *iterator;
};

static freecache *free_sets;
static freecache *free_iterators;
static uint32_t serial_counter;

bitset *bitset_create(void)
{
    if (!free_sets) {
        free_sets = freecache_create(sizeof(bitset), 8192);
        free_iterators = freecache_create(sizeof(bitset_iter), 8192);
    }
    // Only the serial is filled in here, so the words and the iterator list rely on the block
    // arriving zeroed.
    auto *s = static_cast<bitset *>(freecache_alloc(free_sets));
    s->serial = ++serial_counter;
    return s;
}

void bitset_destroy(bitset *s)
{
    if (!s)
        return;
    BS_CHECK(free_iterators != NULL);
    BS_CHECK(free_sets != NULL);
    // Iterations still open are handed back first, since the set holds the only link to them.
    while (bitset_iter *it = s->iterator) {
        s->iterator = it->next;
        freecache_free(free_iterators, it);
    }
    freecache_free(free_sets, s);
}

static bool empty(const bitset *s)
{
    if (!s)
        return true;
    for (uint64_t w : s->words)
        if (w)
            return false;
    return true;
}

// The parameter is a reference to an array, so sizeof w covers all the words and not just a
// pointer.
static bitset *make_from(const uint64_t (&w)[BS_WORDS])
{
    bitset *s = bitset_create();
    std::memcpy(s->words, w, sizeof w);
    return s;
}

int bitset_canContain(uint64_t n) { return n < BITSET_MAXNUM; }

bitset *bitset_copy(const bitset *s) { return empty(s) ? nullptr : make_from(s->words); }

// An empty source clears an existing destination in place, which keeps its address and serial, and
// leaves a null slot null.
bitset *bitset_assign(bitset **dest, const bitset *src)
{
    BS_CHECK(dest != NULL);
    if (empty(src)) {
        if (*dest)
            std::memset((*dest)->words, 0, sizeof(*dest)->words);
        return *dest;
    }
    if (!*dest)
        *dest = bitset_create();
    BS_CHECK((*dest)->iterator == NULL);
    std::memcpy((*dest)->words, src->words, sizeof src->words);
    return *dest;
}

// Adding 70 creates the set if needed, then sets bit 6 of word 1.
void bitset_add(bitset **sp, uint32_t mp)
{
    BS_CHECK(sp != NULL);
    BS_CHECK(bitset_canContain(mp));
    if (!*sp)
        *sp = bitset_create();
    (*sp)->words[mp / 64] |= uint64_t(1) << (mp % 64);
}

// The mask reaches only members 0..63. A zero mask leaves a null slot null.
void bitset_addMask(bitset **sp, uint64_t mask)
{
    BS_CHECK(sp != NULL);
    if (!mask)
        return;
    if (!*sp)
        *sp = bitset_create();
    (*sp)->words[0] |= mask;
}

// Returns whether n was a member; an out-of-range n is simply not one, whereas bitset_add checks
// its range.
int bitset_remove(bitset **sp, uint32_t n)
{
    BS_CHECK(sp != NULL);
    if (!*sp || !bitset_canContain(n))
        return 0;
    uint64_t bit = uint64_t(1) << (n % 64);
    uint64_t &w = (*sp)->words[n / 64];
    int was = (w & bit) != 0;
    w &= ~bit;
    return was;
}

void bitset_unionWith(bitset **sd, const bitset *src)
{
    BS_CHECK(sd != NULL);
    if (empty(src))
        return;
    if (!*sd)
        *sd = bitset_create();
    for (int i = 0; i < BS_WORDS; i++)
        (*sd)->words[i] |= src->words[i];
}

bitset *bitset_union(const bitset *s1, const bitset *s2)
{
    if (empty(s1) && empty(s2))
        return nullptr;
    uint64_t w[BS_WORDS] = {};
    for (int i = 0; i < BS_WORDS; i++)
        w[i] = (s1 ? s1->words[i] : 0) | (s2 ? s2->words[i] : 0);
    return make_from(w);
}

void bitset_intersectWith(bitset **sd, const bitset *src)
{
    BS_CHECK(sd != NULL);
    if (!*sd)
        return;
    // A null source counts as empty, so it clears every word.
    for (int i = 0; i < BS_WORDS; i++)
        (*sd)->words[i] &= src ? src->words[i] : 0;
}

void bitset_subtract(bitset **sd, const bitset *src)
{
    BS_CHECK(sd != NULL);
    if (!*sd || !src)
        return;
    for (int i = 0; i < BS_WORDS; i++)
        (*sd)->words[i] &= ~src->words[i];
}

void bitset_xorWith(bitset **s1, const bitset *src)
{
    BS_CHECK(s1 != NULL);
    if (empty(src))
        return;
    if (!*s1)
        *s1 = bitset_create();
    for (int i = 0; i < BS_WORDS; i++)
        (*s1)->words[i] ^= src->words[i];
}

// Null comes back only when s1 is empty. Disjoint sets give an allocated set without members, so
// test the result with bitset_isEmpty, not against null.
bitset *bitset_intersection(const bitset *s1, const bitset *s2)
{
    if (empty(s1))
        return nullptr;
    uint64_t w[BS_WORDS] = {};
    for (int i = 0; i < BS_WORDS; i++)
        w[i] = s1->words[i] & (s2 ? s2->words[i] : 0);
    return make_from(w);
}

bitset *bitset_difference(const bitset *s1, const bitset *s2)
{
    if (empty(s1))
        return nullptr;
    uint64_t w[BS_WORDS] = {};
    for (int i = 0; i < BS_WORDS; i++)
        w[i] = s1->words[i] & ~(s2 ? s2->words[i] : 0);
    return make_from(w);
}

// Reading null as zero words lets the comparisons below treat a null set and an emptied one as
// equal.
static inline uint64_t word(const bitset *s, int i) { return s ? s->words[i] : 0; }

int bitset_hasOthers(const bitset *s1, const bitset *s2)
{
    for (int i = 0; i < BS_WORDS; i++)
        if (word(s1, i) & ~word(s2, i))
            return 1;
    return 0;
}

int bitset_equal(const bitset *s1, const bitset *s2)
{
    for (int i = 0; i < BS_WORDS; i++)
        if (word(s1, i) != word(s2, i))
            return 0;
    return 1;
}

int bitset_intersects(const bitset *s1, const bitset *s2)
{
    for (int i = 0; i < BS_WORDS; i++)
        if (word(s1, i) & word(s2, i))
            return 1;
    return 0;
}

int bitset_containsAll(const bitset *s1, const bitset *s2)
{
    for (int i = 0; i < BS_WORDS; i++)
        if (word(s2, i) & ~word(s1, i))
            return 0;
    return 1;
}

int bitset_contains(const bitset *s, uint32_t n)
{
    if (!s || !bitset_canContain(n))
        return 0;
    return (s->words[n / 64] >> (n % 64)) & 1;
}

// Null and emptied sets both hash to 0, in line with bitset_equal. Different sets may collide: {1,
// 64} has words 2 and 1, and (1 * 2) ^ 2 is also 0.
uint32_t bitset_hash(const bitset *s)
{
    if (empty(s))
        return 0;
    uint64_t hi = BS_WORDS > 1 ? s->words[BS_WORDS - 1] : 0;
    return static_cast<uint32_t>((hi * 2) ^ s->words[0]);
}

// Lowest member at or after pos, BITSET_MAXNUM when there is none.
static uint32_t scan(const bitset *s, uint32_t pos)
{
    // A pos of BITSET_MAXNUM starts past the last word, so callers may pass n + 1 after the
    // highest member.
    for (uint32_t i = pos / 64; i < BS_WORDS; i++) {
        uint64_t w = s->words[i];
        // Drops members below pos in the first word only: for pos 70, bits 0..5 of word 1 are
        // masked off.
        if (i == pos / 64)
            w &= ~uint64_t(0) << (pos % 64);
        // The zero test must come first because __builtin_ctzll is undefined for 0.
        if (w)
            return i * 64 + static_cast<uint32_t>(__builtin_ctzll(w));
    }
    return BITSET_MAXNUM;
}

vector *bitset_toVector(const bitset *s)
{
    vector *v = vec_create("support/bitset", __LINE__);
    if (!s)
        return v;
    // Members are stored in ascending order as pointer-sized integers, so member 0 appears as a
    // null entry.
    for (uint32_t n = scan(s, 0); n < BITSET_MAXNUM; n = scan(s, n + 1))
        vec_append(v, reinterpret_cast<void *>(uintptr_t(n)));
    return v;
}

void bitset_clear(bitset **sp)
{
    BS_CHECK(sp != NULL);
    if (*sp)
        std::memset((*sp)->words, 0, sizeof(*sp)->words);
}

int bitset_isEmpty(const bitset *s) { return empty(s) ? 1 : 0; }

uint32_t bitset_count(const bitset *s)
{
    uint32_t n = 0;
    for (int i = 0; i < BS_WORDS; i++)
        n += static_cast<uint32_t>(__builtin_popcountll(word(s, i)));
    return n;
}

uint32_t bitset_min(const bitset *s) { return s ? scan(s, 0) : BITSET_MAXNUM; }

uint32_t bitset_serial(const bitset *s) { return s ? s->serial : 0; }

const char *bitset_toString(const bitset *s)
{
    if (!s)
        return sc_printf("%p: empty NULL set", static_cast<const void *>(s));
    const char *text = sc_printf("%p:", static_cast<const void *>(s));
    for (uint64_t w : s->words)
        text = sc_printf("%s [%08llX]", text, static_cast<unsigned long long>(w));
    return text;
}

// Pushes a new iteration in front of any running one. Its position is not set here, so starting at
// 0 relies on a zeroed block.
void bitset_iterBegin(bitset *s)
{
    if (!s)
        return;
    BS_CHECK(free_iterators != NULL);
    auto *it = static_cast<bitset_iter *>(freecache_alloc(free_iterators));
    it->next = s->iterator;
    s->iterator = it;
}

// The iteration stays open even when no member is found, so a non-null set still needs
// bitset_iterEnd with 0.
uint32_t bitset_first(bitset *s)
{
    if (!s)
        return BITSET_MAXNUM;
    bitset_iterBegin(s);
    return bitset_iterNext(s);
}

// Scans the live words, so a member added at or beyond the position is still found.
int bitset_iterHasNext(bitset *sp)
{
    if (!sp)
        return 0;
    BS_CHECK(sp->iterator != NULL);
    if (sp->iterator->position >= BITSET_MAXNUM || scan(sp, sp->iterator->position) == BITSET_MAXNUM) {
        // Marks the iteration finished, so members added afterwards are not visited.
        sp->iterator->position = BITSET_MAXNUM;
        return 0;
    }
    return 1;
}

uint32_t bitset_iterNext(bitset *sp)
{
    if (!sp)
        return BITSET_MAXNUM;
    BS_CHECK(sp->iterator != NULL);
    uint32_t pos = sp->iterator->position;
    uint32_t n = pos < BITSET_MAXNUM ? scan(sp, pos) : BITSET_MAXNUM;
    // Stepping just past n allows the loop body to remove n without disturbing the iteration.
    sp->iterator->position = n < BITSET_MAXNUM ? n + 1 : BITSET_MAXNUM;
    return n;
}

// Peeks without moving. With {3, 70}, after bitset_iterNext returns 3 the position is 4, so this
// gives 70, not 3.
uint32_t bitset_iterCurrent(bitset *sp)
{
    if (!sp)
        return BITSET_MAXNUM;
    BS_CHECK(sp->iterator != NULL);
    uint32_t pos = sp->iterator->position;
    return pos < BITSET_MAXNUM ? scan(sp, pos) : BITSET_MAXNUM;
}

// Works as the loop condition: a nonzero more is passed through untouched, while 0 pops the
// innermost iteration and ends the loop.
uint32_t bitset_iterEnd(bitset *sp, uint32_t more)
{
    if (!sp || more)
        return more;
    BS_CHECK(sp->iterator!= NULL);
    bitset_iter *it = sp->iterator;
    sp->iterator = it->next;
    freecache_free(free_iterators, it);
    return more;
}
