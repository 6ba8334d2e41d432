/*
 * Stores pointers in one array that doubles when it runs out, and never frees what they point to.
 * Each vector also carries a stack of iterator positions; insertion and removal by index shift
 * these, so a running loop keeps its place. Functions that add elements first ask grow for room,
 * then record the new length through raise_count. With tracking on, each new vector gets a record
 * in master_list that outlives it, and vec_dumpMasterList adds up those records by the file and
 * line that created the vectors. The iterator pool, the list and the tracking flag are shared by
 * all vectors.
 */
#include "support/vector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/freecache.h"
#include "support/osdep.h"

#define VEC_CHECK(cond) WEX_CHECK("support/vector", cond, #cond)
// A vector without a record always counts as alive, so use after destruction is caught only for
// tracked vectors.
#define is_alive(p) ((p)->track == nullptr || ((p)->track->flags & 1u))

namespace {

struct iter_node {
    uint32_t position;    // index of the next element to return
    iter_node *next;      // the node below on the stack
};

// Keeps what the dump needs once the vector itself is destroyed. The record belongs to no vector's
// lifetime: vec_destroy only clears the alive bit.
struct vec_record {
    vector *vec;
    uint32_t flags;       // bit 0: alive
    const char *file;
    uint32_t line;
    // Follows the vector in grow and keeps its last value when vec_destroy zeroes the header, so
    // the dump can still say how large a dead vector had become.
    uint32_t capacity;
    uint32_t max_count;
};

}  // namespace

struct vector {
    uint32_t count;
    uint32_t capacity;
    // Size of the first array and start of the doubling; at least 1.
    uint32_t initial;
    iter_node *iterator;
    void **data;
    // A copy takes over its source's number, so equal serials do not mean the same vector.
    uint32_t serial;
    vec_record *track;
};

namespace {

freecache *iter_pool = nullptr;
uint32_t serial_counter = 0;
bool tracking = false;
vector *master_list = nullptr;

// Sets only the first size. Count, data, iterator and track are read later without being set here,
// so this counts on mem_alloc returning zeroed memory.
vector *new_header(uint32_t initial)
{
    // Made together with the first header, so vec_iterBegin finds the pool ready for whatever
    // vector it is given.
    if (!iter_pool)
        iter_pool = freecache_create(sizeof(iter_node), 8192);
    vector *v = static_cast<vector *>(mem_alloc(sizeof(vector)));
    // A capacity of 0 could never grow by doubling.
    v->initial = initial ? initial : 1;
    return v;
}

// Needs master_list, which vec_setTracking creates. The list has no record of its own, so the
// append below does not lead back here.
void track(vector *v, const char *file, int line, uint32_t capacity, uint32_t max_count)
{
    vec_record *r = static_cast<vec_record *>(mem_alloc(sizeof(vec_record)));
    *r = {v, 1u, file, static_cast<uint32_t>(line), capacity, max_count};
    v->track = r;
    vec_append(master_list, r);
}

vector *create(uint32_t initial, const char *file, int line)
{
    vector *v = new_header(initial);
    v->serial = serial_counter++;
    if (tracking)
        track(v, file, line, 0, 0);
    return v;
}

// Make slot k usable.
void grow(vector *p, uint32_t k)
{
    if (p->capacity > k)
        return;
    VEC_CHECK(is_alive(p));
    // Doubling in 64 bits cannot wrap before the limit test below. With a first size of 10, slot
    // 10 gives 20 slots, and slot 25 on an empty vector goes 10, 20, 40.
    uint64_t cap = p->data ? p->capacity : p->initial;
    while (cap <= k)
        cap *= 2;
    if (cap > UINT32_MAX)
        mem_outOfMemory();
    void **d = static_cast<void **>(mem_alloc(cap * sizeof(void *)));
    if (p->count)
        memcpy(d, p->data, p->count * sizeof(void *));
    free(p->data);
    p->data = d;
    p->capacity = static_cast<uint32_t>(cap);
    if (p->track)
        p->track->capacity = p->capacity;
}

// Also keeps the highest count for the dump; removals change the count directly and leave that
// peak alone.
void raise_count(vector *p, uint32_t count)
{
    p->count = count;
    if (p->track) {
        VEC_CHECK(is_alive(p));
        if (count > p->track->max_count)
            p->track->max_count = count;
    }
}

}  // namespace

vector *vec_create(const char *file, int line) { return create(10, file, line); }

vector *vec_createSized(uint32_t initial_capacity, const char *file, int line)
{
    return create(initial_capacity, file, line);
}

vector *vec_copy(const vector *p, const char *file, int line)
{
    if (!p)
        return nullptr;
    // Iterators are not taken over: the copy starts with no loop running on it, even when the
    // source is in the middle of one.
    vector *v = new_header(p->initial);
    v->count = p->count;
    v->capacity = p->capacity;
    v->serial = p->serial;
    if (p->data) {
        v->data = static_cast<void **>(mem_alloc(static_cast<size_t>(p->capacity) * sizeof(void *)));
        memcpy(v->data, p->data, static_cast<size_t>(p->capacity) * sizeof(void *));
    }
    // Follows the source's record, not the tracking flag, so a copy of a tracked vector is tracked
    // even after tracking was switched off.
    if (p->track)
        track(v, file, line, p->capacity, p->count);
    return v;
}

void vec_destroy(vector *p)
{
    if (!p)
        return;
    VEC_CHECK(is_alive(p));
    // Loops left without vec_iterEnd still have nodes on the stack; they go back to the pool here.
    for (iter_node *n = p->iterator; n;) {
        iter_node *next = n->next;
        freecache_free(iter_pool, n);
        n = next;
    }
    free(p->data);
    if (p->track) {
        // A tracked header stays behind as an empty, dead vector so that a
        // later use is caught by the liveness check instead of reading freed
        // memory.
        p->track->flags &= ~1u;
        p->data = nullptr;
        p->iterator = nullptr;
        p->count = p->capacity = 0;
        return;
    }
    free(p);
}

uint32_t vec_append(vector *p, void *e)
{
    VEC_CHECK(p != NULL);
    uint32_t k = p->count;
    grow(p, k);
    p->data[k] = e;
    raise_count(p, k + 1);
    return k;
}

uint32_t vec_addUnique(vector *p, void *e)
{
    VEC_CHECK(p != NULL);
    uint32_t i = vec_indexOf(p, e);
    return i != UINT32_MAX ? i : vec_append(p, e);
}

uint32_t vec_insert(vector *p, void *e, uint32_t index)
{
    VEC_CHECK(p != NULL);
    if (index > p->count)
        index = p->count;
    grow(p, p->count);
    // Moves the tail up by one slot. When index equals the count, nothing moves and this is an
    // append.
    memmove(p->data + index + 1, p->data + index, (p->count - index) * sizeof(void *));
    p->data[index] = e;
    raise_count(p, p->count + 1);
    // A loop whose next element sat at or behind the gap must follow it. In a, b, c with c due
    // next, inserting x at 2 moves the position to 3: c comes next and x is not visited.
    for (iter_node *n = p->iterator; n; n = n->next)
        if (n->position >= index)
            n->position++;
    return index;
}

void vec_set(vector *p, void *e, uint32_t index)
{
    VEC_CHECK(p != NULL);
    // Taking the larger of the two guarantees the slot for index, and also one free slot behind
    // the current elements.
    grow(p, std::max(p->count, index));
    if (index >= p->count)
        raise_count(p, index + 1);
    p->data[index] = e;
}

void vec_move(vector *p, uint32_t from, uint32_t to)
{
    VEC_CHECK(p != NULL);
    if (from >= p->count)
        return;
    VEC_CHECK(p->data != NULL);
    // A target past the end would write outside the elements; the last slot
    // is the nearest meaning.
    if (to >= p->count)
        to = p->count - 1;
    // Saved first, because the shift overwrites its slot. Moving 0 to 2 in a, b, c, d gives b, c,
    // a, d. Iterator positions stay as they are.
    void *e = p->data[from];
    if (from < to)
        memmove(p->data + from, p->data + from + 1, (to - from) * sizeof(void *));
    else if (to < from)
        memmove(p->data + to + 1, p->data + to, (from - to) * sizeof(void *));
    p->data[to] = e;
}

int vec_removeAt(vector *p, uint32_t index)
{
    VEC_CHECK(p != NULL);
    if (index >= p->count)
        return 0;
    VEC_CHECK(p->data != NULL);
    memmove(p->data + index, p->data + index + 1, (p->count - index - 1) * sizeof(void *));
    p->count--;
    p->data[p->count] = nullptr;
    // A loop that has just returned element 3 stands at position 4. Removing element 3 brings it
    // back to 3, where the successor now lies, so removing the current element inside a loop skips
    // nothing.
    for (iter_node *n = p->iterator; n; n = n->next)
        if (n->position > index)
            n->position--;
    return 1;
}

int vec_remove(vector *p, void *e)
{
    VEC_CHECK(p != NULL);
    uint32_t i = vec_indexOf(p, e);
    return i == UINT32_MAX ? 0 : vec_removeAt(p, i);
}

void *vec_pop(vector *p)
{
    VEC_CHECK(p != NULL);
    if (p->count == 0)
        return nullptr;
    VEC_CHECK(p->data != NULL);
    return p->data[--p->count];
}

void *vec_last(const vector *p)
{
    VEC_CHECK(p != NULL);
    if (p->count == 0)
        return nullptr;
    VEC_CHECK(p->data != NULL);
    return p->data[p->count - 1];
}

void vec_clear(vector *p)
{
    VEC_CHECK(p != NULL);
    // The array and its capacity are kept for reuse, and running iterators keep their positions.
    p->count = 0;
}

void *vec_get(const vector *p, uint32_t index)
{
    VEC_CHECK(p != NULL);
    // Past the end gives null, which looks the same as a stored null; callers that store nulls
    // must compare with vec_size.
    if (index >= p->count)
        return nullptr;
    VEC_CHECK(p->data != NULL);
    return p->data[index];
}

uint32_t vec_indexOf(const vector *p, const void *e)
{
    VEC_CHECK(p != NULL);
    for (uint32_t i = 0; i < p->count; i++)
        if (p->data[i] == e)
            return i;
    return UINT32_MAX;
}

uint32_t vec_size(const vector *p) { return p ? p->count : 0; }

uint32_t vec_capacity(const vector *p)
{
    VEC_CHECK(p != NULL);
    return p->capacity;
}

namespace {

// Bounded by the count at the start: appending a vector to itself would
// otherwise chase its own new elements for ever.
uint32_t append_each(vector *p, vector *n, uint32_t (*add)(vector *, void *))
{
    VEC_CHECK(p != NULL);
    VEC_CHECK(n != NULL);
    uint32_t total = n->count;
    // n->data is read afresh in each round, because when both vectors are the same one, add may
    // replace the array through grow.
    for (uint32_t i = 0; i < total; i++)
        add(p, n->data[i]);
    // The number of elements offered, not of those added: vec_addUniqueAll counts duplicates too.
    return total;
}

}  // namespace

uint32_t vec_appendAll(vector *p, vector *n) { return append_each(p, n, vec_append); }

uint32_t vec_addUniqueAll(vector *p, vector *n) { return append_each(p, n, vec_addUnique); }

void vec_sort(vector *p, vec_cmp_fn cmp)
{
    VEC_CHECK(p != NULL);
    if (p->count == 0)
        return;
    quick_sort(p->data, p->count, sizeof(void *), cmp);
}

void vec_iterBegin(vector *p)
{
    if (!p)
        return;
    iter_node *n = static_cast<iter_node *>(freecache_alloc(iter_pool));
    // Pushing on top lets an inner loop run on the same vector while the outer loop's position
    // waits below.
    n->next = p->iterator;
    p->iterator = n;
}

int vec_iterHasNext(vector *p)
{
    if (!p)
        return 0;
    VEC_CHECK(p->iterator != NULL);
    return p->iterator->position < p->count;
}

namespace {

// The element at the top iterator's position, 0 past the end.
void *at_iterator(vector *p, uint32_t step)
{
    if (!p)
        return nullptr;
    VEC_CHECK(p->iterator != NULL);
    if (p->iterator->position >= p->count)
        return nullptr;
    VEC_CHECK(p->data != NULL);
    void *e = p->data[p->iterator->position];
    // With a step of 0 this only looks: vec_iterCurrent gives the element that the next
    // vec_iterNext will return.
    p->iterator->position += step;
    return e;
}

}  // namespace

void *vec_iterNext(vector *p) { return at_iterator(p, 1); }

void *vec_iterCurrent(vector *p) { return at_iterator(p, 0); }

uint32_t vec_iterEnd(vector *p, uint32_t more)
{
    if (!p) {
        VEC_CHECK(more == 0);
        return 0;
    }
    VEC_CHECK(p->iterator != NULL);
    // Passing the flag back lets the call be the loop condition itself: the iterator is popped in
    // the same step that ends the loop.
    if (more == 0) {
        iter_node *n = p->iterator;
        p->iterator = n->next;
        freecache_free(iter_pool, n);
    }
    return more;
}

void *vec_first(vector *p)
{
    if (!p)
        return nullptr;
    // The iterator stays on the stack even when the vector is empty and the result is null, so the
    // caller has to end it with vec_iterEnd.
    vec_iterBegin(p);
    return vec_iterNext(p);
}

void vec_setTracking(uint8_t on)
{
    tracking = on != 0;
    if (!tracking)
        return;
    // The list itself is never tracked. Records of the replaced list stay
    // with their vectors.
    vec_destroy(master_list);
    // Built by new_header directly, since create would try to track the list in itself.
    master_list = new_header(64);
}

void vec_dumpMasterList(void)
{
    if (!master_list)
        return;
    std::vector<const vec_record *> recs;
    for (uint32_t i = 0; i < master_list->count; i++)
        recs.push_back(static_cast<const vec_record *>(master_list->data[i]));
    // Largest capacity first and, within one capacity, the smallest peak first, which puts the
    // most oversized vectors at the top.
    std::stable_sort(recs.begin(), recs.end(), [](const vec_record *a, const vec_record *b) {
        if (a->capacity != b->capacity)
            return a->capacity > b->capacity;
        if (a->max_count != b->max_count)
            return a->max_count < b->max_count;
        int c = strcmp(a->file, b->file);
        if (c != 0)
            return c < 0;
        return a->line < b->line;
    });

    wex_trace(nullptr, 0, "# Living Vector Master List:");
    wex_trace(nullptr, 0, "# ptr    file:line    max_count/capacity    alive");
    struct site {
        const char *file;
        uint32_t line;
        uintmax_t live = 0, live_cap = 0, dead = 0, dead_cap = 0;
    };
    std::vector<site> sites;
    std::map<std::pair<std::string, uint32_t>, size_t> site_index;
    site total{"Total Summary", 0};
    for (const vec_record *r : recs) {
        bool alive = r->flags & 1u;
        if (alive)
            wex_trace(nullptr, 0, "# %p    %s:%d    %u/%u    %c", static_cast<const void *>(r->vec), r->file,
                      static_cast<int>(r->line), r->max_count, r->capacity, 'Y');
        auto key = std::make_pair(std::string(r->file), r->line);
        auto it = site_index.find(key);
        if (it == site_index.end()) {
            it = site_index.emplace(key, sites.size()).first;
            sites.push_back(site{r->file, r->line});
        }
        // Each record counts twice, once for its creation site and once for the total. The pointer
        // into sites is taken after the push_back above, which may move the array.
        for (site *s : {&sites[it->second], &total}) {
            if (alive) {
                s->live++;
                s->live_cap += r->capacity;
            } else {
                s->dead++;
                s->dead_cap += r->capacity;
            }
        }
    }
    wex_trace(nullptr, 0, "# Vector Master List Summary:");
    wex_trace(nullptr, 0, "#                                                                  Living              Dead                Total");
    wex_trace(nullptr, 0, "#                                file:line                         vectors/capacity    vectors/capacity    vectors/capacity");
    auto row = [](const site &s) {
        wex_trace(nullptr, 0, "# %35s:%-5d                        %ju/%ju    %ju/%ju    %ju/%ju", s.file,
                  static_cast<int>(s.line), s.live, s.live_cap, s.dead, s.dead_cap, s.live + s.dead,
                  s.live_cap + s.dead_cap);
    };
    // Sites were collected in sorted order, so going backwards prints the one with the largest
    // vector last, next to the total.
    for (auto it = sites.rbegin(); it != sites.rend(); ++it)
        row(*it);
    row(total);
}
