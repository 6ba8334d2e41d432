// Address-range lists.
#include "device/lists.h"

#include <cstdio>
#include <cstdlib>

#include "support/memory.h"

#define LISTS_CHECK(cond) WEX_CHECK("device/lists", cond, #cond)

// Nodes come from mem_alloc and are released with plain free, in range_add and in range_free.
static memrange *range_node(uint32_t lo, uint32_t hi, memrange *next)
{
    memrange *n = static_cast<memrange *>(mem_alloc(sizeof(memrange)));
    n->lo = lo;
    n->hi = hi;
    n->next = next;
    return n;
}

// Keeps the list sorted by address and free of overlaps, which the early exits in range_contains
// and range_subtract rely on. Overlapping ranges merge whatever join says; join decides only
// whether neighbours without a gap merge too. With 00-0F and 20-2F in the list, adding 10-1F gives
// the single node 00-2F with join and three nodes without.
void range_add(memrange **head, uint32_t lo, uint32_t hi, int join)
{
    LISTS_CHECK(head != nullptr);
    LISTS_CHECK(hi >= lo);
    // Signed 64-bit bounds so that ranges at 0 and 0xFFFFFFFF need no special case.
    int64_t new_lo = lo, new_hi = hi;
    // Widening the bounds by one address turns "touches" into "overlaps", so both loops below need
    // just one comparison for either mode.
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
        // An absorbed node may reach further than the new range, so the limit moves up and later
        // nodes are tested against the grown range. The low limit needs no such update, because
        // the nodes before it have been passed already.
        if (n->hi > new_hi) {
            new_hi = n->hi;
            touch_hi = join ? new_hi + 1 : new_hi;
        }
        *link = n->next;
        free(n);
    }
    *link = range_node((uint32_t)new_lo, (uint32_t)new_hi, *link);
}

// Cuts the range at multiples of chunk, not at multiples counted from lo. 30h-90h with chunk 40h
// becomes 30-3F, 40-7F and 80-90. The pieces stay separate nodes only when join is 0.
void range_add_chunked(memrange **head, uint32_t lo, uint32_t hi, uint32_t chunk, int join)
{
    LISTS_CHECK(head != nullptr);
    LISTS_CHECK(hi >= lo);
    if (chunk == 0) {
        range_add(head, lo, hi, join);
        return;
    }
    // 64 bits let from step past FFFFFFFFh; in 32 bits it would wrap to 0 and the loop would not
    // end for a range that reaches the top address.
    uint64_t from = lo;
    while (from <= hi) {
        uint64_t end = (from / chunk + 1) * (uint64_t)chunk - 1;
        if (end > hi)
            end = hi;
        range_add(head, (uint32_t)from, (uint32_t)end, join);
        from = end + 1;
    }
}

int range_contains(const memrange *list, uint32_t address)
{
    // Relies on ascending order: once a node starts above the address, no later node can hold it.
    for (const memrange *n = list; n; n = n->next) {
        if (address < n->lo)
            return 0;
        if (address <= n->hi)
            return 1;
    }
    return 0;
}

// Returns a new list that the caller must free and leaves both inputs untouched. Taking 10-1F and
// 40-4F out of 00-FF yields 00-0F, 20-3F and 50-FF.
memrange *range_subtract(const memrange *a, const memrange *b)
{
    memrange *out = nullptr;
    if (!b)
        return range_copy(a);
    for (const memrange *n = a; n; n = n->next) {
        // from is the first address of this node not yet dealt with. It is 64 bits wide because a
        // cut ending at FFFFFFFFh moves it to 100000000h, which must compare as past the end of
        // the node and not as 0.
        uint64_t from = n->lo;
        for (const memrange *m = b; m && from <= n->hi; m = m->next) {
            if (m->hi < from)
                continue;
            if (m->lo > n->hi)
                break;
            // The gap before the cut survives. m->lo is above from here, so it is at least 1 and
            // the subtraction cannot wrap. Adding without join keeps splits between neighbouring
            // ranges of the input visible in the result.
            if (m->lo > from)
                range_add(&out, (uint32_t)from, m->lo - 1, 0);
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
    // Compares every pair of nodes: the larger low bound and the smaller high bound enclose the
    // common part, and lo > hi means there is none. 00-7F and 40-BF share 40-7F. range_add sorts
    // the pieces, and the caller owns the new list.
    for (const memrange *n = a; n; n = n->next)
        for (const memrange *m = b; m; m = m->next) {
            uint32_t lo = n->lo > m->lo ? n->lo : m->lo;
            uint32_t hi = n->hi < m->hi ? n->hi : m->hi;
            if (lo <= hi)
                range_add(&out, lo, hi, 0);
        }
    return out;
}

memrange *range_copy(const memrange *list)
{
    // Copies node by node through a tail pointer, so order and splits between neighbours are kept
    // exactly.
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

// Prints assembler symbols for each range, numbered from 0 in list order. The __L symbol is the
// first address and the __H symbol is one past the last.
void range_emit_bounds(const memrange *list, const char *name)
{
    int i = 0;
    for (const memrange *n = list; n; n = n->next, i++) {
        printf("\tGLOBAL\t__L%s%d\n", name, i);
        printf("__L%s%d\tEQU\t%u\n", name, i, n->lo);
        printf("\tGLOBAL\t__H%s%d\n", name, i);
        // The exclusive end of a range reaching FFFFFFFFh is 4294967296, which needs 64 bits.
        printf("__H%s%d\tEQU\t%llu\n", name, i, (unsigned long long)n->hi + 1);
    }
}

// ---------------------------------------------------------------------------
// Memory spaces, classes and psects.

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

#include "support/alert.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "support/wexdebug.h"

// Consumes the list: it is freed here, so the argument must not be used afterwards. The sum is 64
// bits wide because the full address space holds 100000000h addresses, one more than 32 bits can
// express.
uint64_t range_size_free(memrange *list)
{
    uint64_t n = 0;
    for (const memrange *r = list; r; r = r->next)
        n += (uint64_t)r->hi - r->lo + 1;
    range_free(list);
    return n;
}

double percent(double a, double b)
{
    return b == 0 ? 0.0 : a / b * 100.0;
}

// Conversions to a larger unit round up, so that a partly filled unit still counts: 9 bits give (9
// + 7) / 8 = 2 bytes, and 3 bytes give 2 words. Conversions to a smaller unit keep the low 32 bits
// of the product. A unit of 0 on either side returns the value unchanged.
uint32_t convert_units(uint32_t value, int from, int to)
{
    if (from == to || from == 0 || to == 0)
        return value;
    uint64_t v = value;   // the rounding additions must not wrap
    // Packs both units into one switch key, so each ordered pair has its own case.
    switch (from * 4 + to) {
    case UNIT_BITS * 4 + UNIT_BYTES: return (uint32_t)((v + 7) / 8);
    case UNIT_BITS * 4 + UNIT_WORDS: return (uint32_t)((v + 15) / 16);
    case UNIT_BYTES * 4 + UNIT_BITS: return (uint32_t)(v * 8);
    case UNIT_BYTES * 4 + UNIT_WORDS: return (uint32_t)((v + 1) / 2);
    case UNIT_WORDS * 4 + UNIT_BITS: return (uint32_t)(v * 16);
    case UNIT_WORDS * 4 + UNIT_BYTES: return (uint32_t)(v * 2);
    default:
        db_assert("known memory units", __FILE__, __LINE__);
        return value;
    }
}

// Looks a space up by exact, case-sensitive name. A space that already exists is returned as it
// is, and the other fields of the template are then ignored.
memspace *space_find_or_add(memspace **spaces, const memspace *tmpl)
{
    LISTS_CHECK(spaces != nullptr && tmpl != nullptr);
    memspace **link = spaces;
    for (; *link; link = &(*link)->next)
        if (strcmp((*link)->name, tmpl->name) == 0)
            return *link;
    memspace *s = static_cast<memspace *>(mem_alloc(sizeof(memspace)));
    *s = *tmpl;
    // The struct copy took over the template's pointers; interning replaces them, so the node does
    // not depend on the caller's buffers. Without a second name the first one serves for both.
    s->name = sc_intern(tmpl->name);
    s->name2 = tmpl->name2 ? sc_intern(tmpl->name2) : s->name;
    // The new space starts without classes. Keeping the template's list would leave two spaces
    // owning the same nodes, and freeing both would free them twice.
    s->classes = nullptr;
    s->next = nullptr;
    *link = s;
    return s;
}

// Puts new_space at the position of old_space and overwrites its next pointer, so it must not be
// the head of a chain that is still needed. Only the old node is freed, not the classes hanging
// from it. Nothing happens if old_space is not in the list.
void space_list_replace(memspace **spaces, memspace *old_space, memspace *new_space)
{
    LISTS_CHECK(spaces != nullptr && old_space != nullptr && new_space != nullptr);
    for (memspace **link = spaces; *link; link = &(*link)->next)
        if (*link == old_space) {
            new_space->next = old_space->next;
            *link = new_space;
            free(old_space);
            return;
        }
}

// Frees the space node alone; its class list is not touched. space_free_classes is the call that
// releases the classes.
void space_list_remove(memspace **spaces, memspace *space)
{
    LISTS_CHECK(spaces != nullptr && space != nullptr);
    for (memspace **link = spaces; *link; link = &(*link)->next)
        if (*link == space) {
            *link = space->next;
            free(space);
            return;
        }
}

// Ignores case, unlike space_find_or_add, so two spaces whose names differ only in case can both
// exist, and the first in the list is found.
memspace *spaces_find(memspace *spaces, const char *name)
{
    for (memspace *s = spaces; s; s = s->next)
        if (strcasecmp(s->name, name) == 0)
            return s;
    return nullptr;
}

// An existing class of that name is returned unchanged; flags, load, bound and width apply only to
// a class created here.
memclass *class_find_or_add(memspace *space, const char *name, uint32_t flags, uint32_t load,
                            uint32_t bound, uint32_t width)
{
    LISTS_CHECK(space != nullptr && name != nullptr);
    memclass **link = &space->classes;
    for (; *link; link = &(*link)->next)
        if (strcmp((*link)->name, name) == 0)
            return *link;
    // The range lists, the psect chain and next are not assigned below, so this code depends on
    // mem_alloc handing out zeroed memory.
    memclass *c = static_cast<memclass *>(mem_alloc(sizeof(memclass)));
    c->name = sc_intern(name);
    c->flags = flags;
    c->load = load;
    c->bound = bound;
    c->width = width;
    c->space = space;
    *link = c;
    return c;
}

memclass *space_find_class(memspace *space, const char *name)
{
    LISTS_CHECK(space != nullptr);
    for (memclass *c = space->classes; c; c = c->next)
        if (strcmp(c->name, name) == 0)
            return c;
    return nullptr;
}

memclass *spaces_find_class(memspace *spaces, const char *name)
{
    for (memspace *s = spaces; s; s = s->next)
        if (memclass *c = space_find_class(s, name))
            return c;
    return nullptr;
}

// Appends to out without clearing it, so results of several calls add up; spaces_find_classes uses
// that to collect over all spaces. The vector receives pointers to the live classes, not copies.
void space_find_classes(memspace *space, const char *prefix, vector *out)
{
    LISTS_CHECK(space != nullptr && out != nullptr);
    size_t n = strlen(prefix);
    for (memclass *c = space->classes; c; c = c->next)
        if (strncmp(c->name, prefix, n) == 0)
            vec_append(out, c);
}

void spaces_find_classes(memspace *spaces, const char *prefix, vector *out)
{
    for (memspace *s = spaces; s; s = s->next)
        space_find_classes(s, prefix, out);
}

// Takes the class out of the chain without freeing it. The caller then holds it, and
// class_list_free can release it as a list of one, since next is cleared.
void space_unlink_class(memspace *space, memclass *cls)
{
    LISTS_CHECK(space != nullptr && cls != nullptr);
    for (memclass **link = &space->classes; *link; link = &(*link)->next)
        if (*link == cls) {
            *link = cls->next;
            cls->next = nullptr;
            return;
        }
}

// Maps a list selector to the address of the list head, so that the range functions can change the
// head itself. An unknown selector yields null after the assertion, which the callers test for.
static memrange **class_list(memclass *cls, uint32_t list)
{
    LISTS_CHECK(cls != nullptr);
    switch (list) {
    case MEM_RANGES: return &cls->ranges;
    case MEM_INUSE: return &cls->inuse;
    case MEM_PENDING: return &cls->pending;
    default: db_assert("list == 0 || list == 1 || list == 2", __FILE__, __LINE__); return nullptr;
    }
}

// Joins neighbours only when no chunk is given. With a chunk the cuts are the point of the call,
// and joining would undo them at once.
void class_add_range(memclass *cls, uint32_t list, uint32_t lo, uint32_t hi, uint32_t chunk)
{
    if (memrange **head = class_list(cls, list))
        range_add_chunked(head, lo, hi, chunk, chunk == 0);
}

// Adds the range uncut and leaves it apart from neighbours that merely touch it; overlapping
// ranges still merge.
void class_add_range_whole(memclass *cls, uint32_t list, uint32_t lo, uint32_t hi)
{
    if (memrange **head = class_list(cls, list))
        range_add(head, lo, hi, 0);
}

void space_add_range(memspace *space, uint32_t list, uint32_t lo, uint32_t hi, uint32_t chunk)
{
    LISTS_CHECK(space != nullptr);
    for (memclass *c = space->classes; c; c = c->next)
        class_add_range(c, list, lo, hi, chunk);
}

// Repeats a range at every stride until its start reaches the highest address of the class. With a
// top of 1FFh, 70h-7Fh at stride 80h gives 70-7F, F0-FF, 170-17F and 1F0-1FF.
void class_add_range_every(memclass *cls, uint32_t list, uint32_t lo, uint32_t hi, uint32_t stride)
{
    memrange **head = class_list(cls, list);
    // A stride of 0 would never advance the loop below.
    LISTS_CHECK(stride != 0);
    LISTS_CHECK(hi >= lo);
    if (!head)
        return;
    // Read once before the loop. When the target list is the class's own ranges, the copies added
    // would otherwise raise the limit while it is being approached.
    uint64_t top = class_highest_addr(cls);
    // 64-bit steps: the last copy may reach past the top of the address space.
    for (uint64_t l = lo, h = hi; l < top; l += stride, h += stride)
        range_add_chunked(head, (uint32_t)l, (uint32_t)(h > 0xFFFFFFFFu ? 0xFFFFFFFFu : h), stride, 0);
}

// Moves the range that starts exactly at old_lo. The node keeps its place in the list, so the new
// bounds must not break the ascending order or overlap a neighbour. The returned node still
// belongs to the class and must not be freed.
memrange *class_rebase_range(memclass *cls, uint32_t old_lo, uint32_t new_lo, uint32_t new_hi)
{
    LISTS_CHECK(cls != nullptr);
    for (memrange *r = cls->ranges; r; r = r->next)
        if (r->lo == old_lo) {
            // A new_hi of 0 means "keep the length". The unsigned difference also works downwards:
            // 100h-1FFh moved to 80h ends at 1FFh + (80h - 100h) = 17Fh.
            r->hi = new_hi ? new_hi : r->hi + (new_lo - old_lo);
            r->lo = new_lo;
            return r;
        }
    return nullptr;
}

// Marks the pending ranges of each class as in use in all classes of the space, because the
// classes of one space share its addresses. The pending lists are read to the end before they are
// dropped, since they are the source of the copy.
void space_commit_pending(memspace *space)
{
    LISTS_CHECK(space != nullptr);
    for (memclass *c = space->classes; c; c = c->next)
        for (const memrange *r = c->pending; r; r = r->next)
            for (memclass *d = space->classes; d; d = d->next)
                range_add(&d->inuse, r->lo, r->hi, 1);
    space_drop_pending(space);
}

void space_drop_pending(memspace *space)
{
    LISTS_CHECK(space != nullptr);
    for (memclass *c = space->classes; c; c = c->next) {
        range_free(c->pending);
        c->pending = nullptr;
    }
}

// The heads are reset after freeing, so the class stays usable and a second call is harmless.
void class_clear_ranges(memclass *cls)
{
    LISTS_CHECK(cls != nullptr);
    range_free(cls->ranges);
    range_free(cls->inuse);
    range_free(cls->pending);
    cls->ranges = cls->inuse = cls->pending = nullptr;
}

// Empties the three range lists of each class but keeps the classes and their psects;
// space_free_classes removes those too.
void space_clear_ranges(memspace *space)
{
    LISTS_CHECK(space != nullptr);
    for (memclass *c = space->classes; c; c = c->next)
        class_clear_ranges(c);
    space->cleared = 1;
}

static void psect_list_free(psect *p)
{
    while (p) {
        psect *next = p->next;
        free(p);
        p = next;
    }
}

// Frees the whole chain with its ranges and psects. The successor is read first, because the node
// is gone after free. A space that pointed to this chain must have its head reset, as
// space_free_classes does.
void class_list_free(memclass *classes)
{
    while (classes) {
        memclass *next = classes->next;
        class_clear_ranges(classes);
        psect_list_free(classes->psects);
        free(classes);
        classes = next;
    }
}

void space_free_classes(memspace *space)
{
    LISTS_CHECK(space != nullptr);
    class_list_free(space->classes);
    space->classes = nullptr;
    space->cleared = 1;
}

// The nodes are new, but name and text still point to the same strings as the source.
static psect *psect_list_copy(const psect *p)
{
    psect *out = nullptr, **tail = &out;
    for (; p; p = p->next) {
        *tail = static_cast<psect *>(mem_alloc(sizeof(psect)));
        **tail = *p;
        (*tail)->next = nullptr;
        tail = &(*tail)->next;
    }
    return out;
}

// The struct copy brings over pointers to the source's lists, so each list is then replaced by a
// copy of its own. Sharing nodes would fail as soon as one side merged or freed ranges. With an
// owner the copies point back to it; without one they keep the space of the source.
static memclass *class_list_copy_into(const memclass *classes, memspace *owner)
{
    memclass *out = nullptr, **tail = &out;
    for (const memclass *c = classes; c; c = c->next) {
        memclass *n = static_cast<memclass *>(mem_alloc(sizeof(memclass)));
        *n = *c;
        n->ranges = range_copy(c->ranges);
        n->inuse = range_copy(c->inuse);
        n->pending = range_copy(c->pending);
        n->psects = psect_list_copy(c->psects);
        n->space = owner ? owner : c->space;
        n->next = nullptr;
        *tail = n;
        tail = &n->next;
    }
    return out;
}

memclass *class_list_copy(const memclass *classes)
{
    return class_list_copy_into(classes, nullptr);
}

memspace *space_list_copy(const memspace *spaces)
{
    memspace *out = nullptr, **tail = &out;
    for (const memspace *s = spaces; s; s = s->next) {
        memspace *n = static_cast<memspace *>(mem_alloc(sizeof(memspace)));
        *n = *s;
        n->next = nullptr;
        // Passing n makes the copied classes refer to the copied space, so the result does not
        // lead back into the source list.
        n->classes = class_list_copy_into(s->classes, n);
        *tail = n;
        tail = &n->next;
    }
    return out;
}

void space_list_free(memspace *spaces)
{
    while (spaces) {
        memspace *next = spaces->next;
        class_list_free(spaces->classes);
        free(spaces);
        spaces = next;
    }
}

// Narrows the class to the addresses both classes have. If either has no ranges, nothing changes,
// and the in-use list is not taken over either.
void class_restrict(memclass *cls, const memclass *other, int take_inuse)
{
    LISTS_CHECK(cls != nullptr && other != nullptr);
    if (!cls->ranges || !other->ranges)
        return;
    memrange *both = range_intersect(cls->ranges, other->ranges);
    range_free(cls->ranges);
    cls->ranges = both;
    if (take_inuse) {
        // A copy, not the other's list: a list node is freed when ranges merge,
        // so two classes must never hold the same nodes.
        range_free(cls->inuse);
        cls->inuse = range_copy(other->inuse);
    }
}

// Tests membership in the class's ranges only; whether the address is in use plays no part.
int class_contains(uint32_t address, const memclass *cls)
{
    LISTS_CHECK(cls != nullptr);
    return range_contains(cls->ranges, address);
}

int space_contains(uint32_t address, const memspace *space)
{
    LISTS_CHECK(space != nullptr);
    for (const memclass *c = space->classes; c; c = c->next)
        if (class_contains(address, c))
            return 1;
    return 0;
}

// A number of FFFFFFFFh matches every space; any other value limits the test to the spaces
// carrying it.
int spaces_contain(uint32_t address, const memspace *spaces, uint32_t number)
{
    for (const memspace *s = spaces; s; s = s->next)
        if ((number == 0xFFFFFFFFu || s->number == number) && space_contains(address, s))
            return 1;
    return 0;
}

// Computes the free ranges afresh as ranges minus in-use, and minus pending on request. The result
// is a new list that the caller must free or pass on, as class_free_size does with
// range_size_free.
static memrange *class_free_list(const memclass *cls, int without_pending)
{
    LISTS_CHECK(cls != nullptr);
    memrange *free_list = range_subtract(cls->ranges, cls->inuse);
    if (without_pending && cls->pending) {
        memrange *rest = range_subtract(free_list, cls->pending);
        range_free(free_list);
        free_list = rest;
    }
    return free_list;
}

// The range must fit inside one free node. With 00-7F and 80-FF kept as separate chunks, 70-8F is
// reported as not free although all its addresses are. Pending ranges count as free here.
int class_range_free(const memrange *range, const memclass *cls)
{
    LISTS_CHECK(range != nullptr);
    memrange *free_list = class_free_list(cls, 0);
    int ok = 0;
    for (const memrange *r = free_list; r; r = r->next)
        if (r->lo <= range->lo && range->hi <= r->hi) {
            ok = 1;
            break;
        }
    range_free(free_list);
    return ok;
}

uint64_t class_free_size(const memclass *cls)
{
    return range_size_free(class_free_list(cls, 0));
}

// Adds up the classes one by one, so an address that lies in two classes is counted twice.
uint64_t space_free_size(const memspace *space)
{
    LISTS_CHECK(space != nullptr);
    uint64_t n = 0;
    for (const memclass *c = space->classes; c; c = c->next)
        n += class_free_size(c);
    return n;
}

// Returns 0 for a class without ranges, the same value as for a class that holds only address 0.
uint32_t class_highest_addr(const memclass *cls)
{
    LISTS_CHECK(cls != nullptr);
    uint32_t top = 0;
    for (const memrange *r = cls->ranges; r; r = r->next)
        if (r->hi > top)
            top = r->hi;
    return top;
}

uint32_t class_highest_free(const memclass *cls)
{
    memrange *free_list = class_free_list(cls, 0);
    uint32_t top = 0;
    // The free list ascends, so the last node visited has the highest end. The result stays 0 when
    // nothing is free.
    for (const memrange *r = free_list; r; r = r->next)
        top = r->hi;
    range_free(free_list);
    return top;
}

uint32_t class_lowest_free(const memclass *cls)
{
    memrange *free_list = class_free_list(cls, 0);
    uint32_t low = free_list ? free_list->lo : 0xFFFFFFFFu;
    range_free(free_list);
    return low;
}

// Leaves out pending ranges as well. Among equal sizes the lowest address wins, because only a
// strictly larger range replaces the best one. The result is a separate node for the caller to
// free; with nothing free it spans 0 to FFFFFFFFh.
memrange *class_largest_free(memspace *space, const memclass *cls)
{
    (void)space;
    memrange *free_list = class_free_list(cls, 1);
    const memrange *best = nullptr;
    for (const memrange *r = free_list; r; r = r->next)
        if (!best || (uint64_t)r->hi - r->lo > (uint64_t)best->hi - best->lo)
            best = r;
    memrange *out = range_node(best ? best->lo : 0, best ? best->hi : 0xFFFFFFFFu, nullptr);
    range_free(free_list);
    return out;
}

// Takes one node out of a list and frees the rest, so that the caller owns
// exactly what it is given.
static memrange *detach_node(memrange *list, memrange *keep)
{
    for (memrange **link = &list; *link; link = &(*link)->next)
        if (*link == keep) {
            *link = keep->next;
            keep->next = nullptr;
            break;
        }
    range_free(list);
    return keep;
}

// The counterpart of class_largest_free, but it returns null when nothing is free. Ties again go
// to the lowest address.
memrange *class_smallest_free(const memclass *cls)
{
    memrange *free_list = class_free_list(cls, 1);
    memrange *best = nullptr;
    for (memrange *r = free_list; r; r = r->next)
        if (!best || (uint64_t)r->hi - r->lo < (uint64_t)best->hi - best->lo)
            best = r;
    if (!best) {
        range_free(free_list);
        return nullptr;
    }
    return detach_node(free_list, best);
}

// Searches the free ranges, pending ones excluded, for size addresses and returns a node the
// caller must free, or null. MEM_LOOK returns the whole range found, untrimmed, and marks nothing.
// The other two modes cut it to size and record it, so later searches skip it.
memrange *class_find_free_block_aligned(memspace *space, memclass *cls, uint32_t size, uint32_t mode,
                                        int from_top)
{
    // Besides being pointless, a size of 0 would make size - 1 wrap and put the end below the
    // start.
    if (size == 0)
        return nullptr;
    memrange *free_list = class_free_list(cls, 1);
    memrange *found = nullptr;
    // An exact fit is tried over the whole list first, so that larger ranges are not broken up
    // needlessly. Only then does the first larger range serve.
    for (memrange *r = free_list; r && !found; r = r->next)
        if ((uint64_t)r->hi - r->lo + 1 == size)
            found = r;
    int larger = 0;
    for (memrange *r = free_list; r && !found; r = r->next)
        if ((uint64_t)r->hi - r->lo + 1 > size) {
            found = r;
            larger = 1;
        }
    if (!found) {
        range_free(free_list);
        return nullptr;
    }
    if (mode != MEM_LOOK) {
        if (mode != MEM_ALLOCATE && mode != MEM_RESERVE) {
            range_free(free_list);
            alert_msg(1314);
            return nullptr;
        }
        // From the free range 100h-1FFh, a size of 10h gives 1F0h-1FFh with from_top and 100h-10Fh
        // without.
        if (larger && from_top)
            found->lo = found->hi - (size - 1);
        else
            found->hi = found->lo + (size - 1);
        // The block is recorded in every class of the space, since they share its addresses.
        // MEM_ALLOCATE makes it in use at once; otherwise it goes to the pending lists, which
        // space_commit_pending turns into in-use ranges and space_drop_pending discards.
        if (space)
            for (memclass *c = space->classes; c; c = c->next)
                range_add(mode == MEM_ALLOCATE ? &c->inuse : &c->pending, found->lo, found->hi, 1);
    }
    return detach_node(free_list, found);
}

memrange *class_find_free_block(memspace *space, memclass *cls, uint32_t size, uint32_t mode)
{
    return class_find_free_block_aligned(space, cls, size, mode, 0);
}

// Writes the free ranges as linker options. With the name CODE and no bound or load, 0-7FFh
// becomes CODE=00h-07FFh. The 0 before each number keeps values that start with a letter, such as
// 0FFh, readable as numbers.
const char *class_to_linker_text(const memclass *cls, const char *prefix, const char *name)
{
    memrange *free_list = class_free_list(cls, 0);
    if (!free_list)
        return sc_intern("");
    std::string out = std::string(prefix ? prefix : "") + (name ? name : "") + "=";
    char buf[96];
    for (const memrange *r = free_list; r;) {
        if (r != free_list)
            out += ",";
        snprintf(buf, sizeof buf, "0%Xh-", r->lo);
        out += buf;
        // With a bound, each range has three parts: start, start + bound - 1, and end. 100h-1FFh
        // with bound 10h gives 0100h-010Fh-01FFh, and a load of 2000h adds /02100h. Repeats are
        // not folded in this form.
        if (cls->bound) {
            snprintf(buf, sizeof buf, "0%Xh-0%Xh", r->lo + cls->bound - 1, r->hi);
            out += buf;
            if (cls->load) {
                snprintf(buf, sizeof buf, "/0%Xh", cls->load + r->lo);
                out += buf;
            }
            r = r->next;
            continue;
        }
        // A run of equal ranges without gaps is one repeated item.
        uint64_t size = (uint64_t)r->hi - r->lo;
        // 00-7F, 80-FF and 100-17F become one item, 00h-07Fhx3: the first range and the number of
        // copies. This works because chunked ranges stay separate nodes in the free list.
        int count = 1;
        const memrange *last = r;
        while (last->next && (uint64_t)last->next->lo == (uint64_t)last->hi + 1 &&
               (uint64_t)last->next->hi - last->next->lo == size) {
            last = last->next;
            count++;
        }
        if (count > 1 && cls->load)
            snprintf(buf, sizeof buf, "0%Xh/0%Xhx%d", r->hi, cls->load + r->lo, count);
        else if (count > 1)
            snprintf(buf, sizeof buf, "0%Xhx%d", r->hi, count);
        else if (cls->load)
            snprintf(buf, sizeof buf, "0%Xh/0%Xh", r->hi, cls->load + r->lo);
        else
            snprintf(buf, sizeof buf, "0%Xh", r->hi);
        out += buf;
        // Continues behind the last range folded into the item, not behind r.
        r = last->next;
    }
    range_free(free_list);
    return sc_intern(out.c_str());
}

static const char SPACE_FLAG_LETTERS[] = "wxsf";

// Bit i selects letter i, so flags of 5 (bits 0 and 2) give "ws". Higher bits are dropped; the
// buffer holds four letters and the terminator.
const char *space_flags_text(uint32_t flags)
{
    char buf[5];
    int n = 0;
    for (int i = 0; i < 4; i++)
        if (flags & (1u << i))
            buf[n++] = SPACE_FLAG_LETTERS[i];
    buf[n] = 0;
    return sc_intern(buf);
}

// The inverse of space_flags_text: "ws" gives 1 + 4 = 5. Order and repeats do not matter, unknown
// letters are skipped, and a null text gives 0.
uint32_t space_flags_parse(const char *text)
{
    uint32_t flags = 0;
    for (; text && *text; text++)
        if (const char *p = strchr(SPACE_FLAG_LETTERS, *text))
            flags |= 1u << (p - SPACE_FLAG_LETTERS);
    return flags;
}

psect *class_find_psect(const memclass *cls, const char *name)
{
    LISTS_CHECK(cls != nullptr);
    for (psect *p = cls->psects; p; p = p->next)
        if (strcmp(p->name, name) == 0)
            return p;
    return nullptr;
}

psect *class_find_psect_any(const memclass *cls, const char *name)
{
    if (!cls || !name)
        return nullptr;
    return class_find_psect(cls, name);
}

static psect *psect_new(const char *name, uint32_t flags, const char *text, uint32_t address, uint32_t aux,
                        uint32_t size)
{
    psect *p = static_cast<psect *>(mem_alloc(sizeof(psect)));
    p->name = sc_intern(name);
    p->flags = flags;
    p->text = text ? sc_intern(text) : nullptr;
    p->size = size;
    p->address = address;
    p->aux = aux;
    return p;
}

// The name without trailing digits that follow a character other than "_".
static std::string psect_stem(const char *name)
{
    size_t n = strlen(name), k = n;
    while (k > 0 && isdigit((unsigned char)name[k - 1]))
        k--;
    // text12 becomes text, while text_12 keeps its digits and a name made only of digits stays
    // whole.
    if (k < n && k > 0 && name[k - 1] != '_')
        return std::string(name, k);
    return name;
}

// Adds a psect or completes the one already there under that name. The result is the node after
// the entry added or updated, so null means that the entry ends the chain, not that the call
// failed.
psect *class_add_psect(memclass *cls, const char *name, uint32_t flags, const char *text, uint32_t address,
                       uint32_t aux, uint32_t size)
{
    LISTS_CHECK(cls != nullptr && name != nullptr);
    if (!cls->psects) {
        cls->psects = psect_new(name, flags, text, address, aux, size);
        return cls->psects->next;
    }
    psect *p = class_find_psect(cls, name);
    if (!p) {
        psect **link = &cls->psects;
        while (*link)
            link = &(*link)->next;
        *link = psect_new(name, flags, text, address, aux, size);
        return (*link)->next;
    }
    // Both the old and the new entry occupy space, so they are separate pieces: the new one goes
    // directly behind the old one instead of overwriting its placement.
    if (p->size && size) {
        psect *n = psect_new(name, flags, text, address, aux, size);
        // Without a text of its own, the piece takes that of the first psect in the chain whose
        // stem begins its name: an entry text12 has the stem text and so serves for text3.
        if (!text)
            for (psect *q = cls->psects; q; q = q->next)
                if (strncmp(psect_stem(q->name).c_str(), name, psect_stem(q->name).size()) == 0) {
                    n->text = q->text;
                    break;
                }
        n->next = p->next;
        p->next = n;
        return n->next;
    }
    p->name = sc_intern(name);
    // At least one of the two entries has no size, so they are merged. Flags already set win, a
    // new text replaces the old one, and address and aux change only together with a nonzero size,
    // so a bare mention cannot wipe a known placement.
    if (!p->flags)
        p->flags = flags;
    if (text)
        p->text = sc_intern(text);
    if (size) {
        p->size = size;
        p->address = address;
        p->aux = aux;
    }
    return p->next;
}

// Hooks the whole chain on, not a copy, so its nodes belong to the list afterwards.
void psect_append(psect **list, psect *more)
{
    LISTS_CHECK(list != nullptr);
    while (*list)
        list = &(*list)->next;
    *list = more;
}

// Any key other than PSECT_BY_ADDRESS and PSECT_BY_AUX sorts by size.
void class_sort_psects(memclass *cls, int key)
{
    LISTS_CHECK(cls != nullptr);
    auto key_of = [key](const psect *p) {
        return key == PSECT_BY_ADDRESS ? p->address : key == PSECT_BY_AUX ? p->aux : p->size;
    };
    // Insertion sort of the chain: stable, and psect chains are short.
    psect *sorted = nullptr;
    for (psect *p = cls->psects; p;) {
        psect *next = p->next;
        psect **link = &sorted;
        // Passing equal keys with <= places a later psect behind its equals; < would reverse them.
        while (*link && key_of(*link) <= key_of(p))
            link = &(*link)->next;
        p->next = *link;
        *link = p;
        p = next;
    }
    cls->psects = sorted;
}

// Here the psect's name must be a prefix of the name asked for, so an entry text answers for
// text12. The first match in chain order wins, which means that sorting the psects can change the
// answer. 0 stands for no match as well as for empty flags.
uint32_t class_psect_flags(const memclass *cls, const char *name)
{
    LISTS_CHECK(cls != nullptr);
    for (const psect *p = cls->psects; p; p = p->next)
        if (strncmp(p->name, name, strlen(p->name)) == 0)
            return p->flags;
    return 0;
}

// Counts the occupied addresses once even where psects overlap, and adds them to the total of the
// kind whose index equals the psect's flags. The kinds array must end with an entry whose name is
// null. Totals are added to, not reset, and the class's psects are left sorted by address.
uint32_t class_psect_size(memclass *cls, psect_kind_total *kinds)
{
    LISTS_CHECK(cls != nullptr && kinds != nullptr);
    uint32_t nkinds = 0;
    while (kinds[nkinds].name)
        nkinds++;
    class_sort_psects(cls, PSECT_BY_ADDRESS);
    uint64_t prev_end = 0, total = 0;
    for (const psect *p = cls->psects; p; p = p->next) {
        if (!p->size)
            continue;
        uint64_t start = p->address, end = (uint64_t)p->address + p->size;
        // Counts only what lies beyond the highest end so far, which needs the order by address.
        // 100h with size 20h counts 20h; 110h with size 20h ends at 130h and adds just 130h - 120h
        // = 10h.
        uint64_t bytes = end > prev_end ? end - (start > prev_end ? start : prev_end) : 0;
        if (end > prev_end)
            prev_end = end;
        // A psect whose flags match no kind is not counted, but it has already moved prev_end, so
        // an overlap with it is not counted for the next one either.
        if (p->flags < nkinds) {
            kinds[p->flags].total += (uint32_t)bytes;
            total += bytes;
        }
    }
    return (uint32_t)total;
}

// A malformed memory-class specification ends the run.
[[noreturn]] static void spec_fatal(unsigned number, const char *arg)
{
    alert_msg(number, arg);
    alert_exit(1);
}

// Numbers of a specification: an optional 0x prefix, hexadecimal digits, and
// a suffix h (hexadecimal), o or q (octal), or d (decimal, also the default).
int parse_number(const char **cursor, uint32_t *out)
{
    LISTS_CHECK(cursor != nullptr && *cursor != nullptr && out != nullptr);
    // Works on a local pointer; the cursor and the result are written only on success, so after a
    // failure the caller still stands at the start of the number.
    const char *p = *cursor;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && isxdigit((unsigned char)p[2])) {
        base = 16;
        p += 2;
    }
    const char *start = p;
    // Takes all hexadecimal digits whatever the base, because the suffix that decides the base
    // comes after them. Digits too large for it are rejected below: 1Fh is 31, but 1F alone fails.
    while (isxdigit((unsigned char)*p))
        p++;
    const char *end = p;
    if (start == end)
        return 1;
    if (*p == 'h' || *p == 'H') {
        base = 16;
        p++;
    } else if (base != 16 && (*p == 'o' || *p == 'O' || *p == 'q' || *p == 'Q')) {
        base = 8;
        // The suffix d is itself a hexadecimal digit and was taken by the scan, so it is cut off
        // the end here: 12d is 12. Testing h first matters, since 12dh is the number 12Dh.
        p++;
    } else if (base == 10 && end - start > 1 && (end[-1] == 'd' || end[-1] == 'D')) {
        end--;
    }
    uint64_t v = 0;
    for (const char *q = start; q < end; q++) {
        int c = tolower((unsigned char)*q);
        int digit = isdigit(c) ? c - '0' : c - 'a' + 10;
        if (digit >= base)
            return 1;
        // The check after each digit keeps v within 32 bits, so the next multiplication cannot
        // overflow 64 bits.
        v = v * (uint64_t)base + (uint64_t)digit;
        if (v > 0xFFFFFFFFu)   // a bound that does not fit is an error, not a wrapped address
            return 1;
    }
    *out = (uint32_t)v;
    *cursor = p;
    return 0;
}

// Reads name=lo-hi, optionally followed by -bound and by x or * with a count; further items follow
// after commas, and /load may end the text. Every error ends the run, so ranges already added need
// not be taken back.
void class_parse_ranges(memclass *cls, const char *text)
{
    LISTS_CHECK(cls != nullptr && text != nullptr);
    const char *p = strchr(text, '=');
    if (!p)
        spec_fatal(442, "");
    uint32_t bound = 0;
    do {
        p++;   // past "=" or ","
        if (!*p)
            spec_fatal(442, "");
        uint32_t lo, hi, count = 1;
        // A class has a single bound, so the last item decides: its bound is kept, or 0 if it has
        // none.
        bound = 0;
        if (parse_number(&p, &lo))
            spec_fatal(443, text);
        if (*p != '-')
            spec_fatal(444, "");
        p++;
        // An inverted range is as bad as an unreadable high bound.
        if (parse_number(&p, &hi) || hi < lo)
            spec_fatal(445, text);
        if (*p == '-') {
            p++;
            if (parse_number(&p, &bound))
                spec_fatal(446, text);
        }
        if (*p == 'x' || *p == 'X' || *p == '*') {
            p++;
            if (parse_number(&p, &count) || count == 0)
                spec_fatal(448, text);
        }
        // 64 bits are needed because 0-FFFFFFFFh has 100000000h addresses. The largest possible
        // product of count - 1 and this size, plus hi, still fits in 64 bits, so the check below
        // cannot itself wrap.
        uint64_t size = (uint64_t)hi - lo + 1;
        // Every repeated copy must lie inside the 32-bit address space.
        if ((uint64_t)hi + (count - 1) * size > 0xFFFFFFFFu)
            spec_fatal(448, text);
        // 0h-7Fhx3 has size 80h and adds 00-7F, 80-FF and 100-17F. Without join they remain three
        // nodes, so no free block found later crosses from one copy into the next.
        for (uint64_t k = 0; k < count; k++)
            range_add(&cls->ranges, (uint32_t)(lo + k * size), (uint32_t)(hi + k * size), 0);
    } while (*p == ',');
    cls->bound = bound;
    // Unlike the bound, the load address changes only when the text gives one; an earlier value
    // survives otherwise.
    if (*p == '/') {
        p++;
        uint32_t load;
        if (parse_number(&p, &load))
            spec_fatal(447, text);
        cls->load = load;
    }
    if (*p)
        spec_fatal(449, p);
}

// Takes 1,RAM:10@DATA=0h-0FFh apart into space number 1, space RAM, width 10h, class DATA and its
// ranges. Any single character that is not a digit can separate number and name. The class
// returned belongs to its space.
memclass *parse_A_spec(const char *text, memspace **spaces)
{
    LISTS_CHECK(text != nullptr && spaces != nullptr);
    // <number><separator><space name>:<hex width>@<class name>=...
    const char *p = text;
    if (!isdigit((unsigned char)*p))
        spec_fatal(449, text);
    uint64_t number = 0;
    for (; isdigit((unsigned char)*p); p++) {
        number = number * 10 + (uint64_t)(*p - '0');
        if (number > 0xFFFFFFFFu)
            spec_fatal(449, text);
    }
    if (!*p)
        spec_fatal(449, text);
    const char *name = p + 1;
    const char *colon = strchr(name, ':');
    // Searched for only behind the colon, so an @ within the space name does not end it early.
    const char *at = colon ? strchr(colon + 1, '@') : nullptr;
    if (!colon || !at)
        spec_fatal(449, text);
    uint32_t width = (uint32_t)strtoul(colon + 1, nullptr, 16);
    const char *eq = strchr(at + 1, '=');
    const char *space_name = sc_internN(name, (uint32_t)(colon - name));
    // A missing "=" is not reported here; class_parse_ranges looks for it and ends the run with
    // 442.
    const char *class_name = eq ? sc_internN(at + 1, (uint32_t)(eq - at - 1)) : sc_intern(at + 1);
    memspace tmpl{};
    tmpl.name = space_name;
    tmpl.number = (uint32_t)number;
    tmpl.name2 = space_name;
    tmpl.kind = 2;
    // A space or class that already exists keeps its number and width, and the ranges of this
    // specification are added to those it has. Several specifications can therefore build up one
    // class.
    memspace *space = space_find_or_add(spaces, &tmpl);
    memclass *cls = class_find_or_add(space, class_name, 2, 0, 0, width);
    class_parse_ranges(cls, at + 1);
    return cls;
}
