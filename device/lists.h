// Address-range lists: sorted chains of inclusive [lo, hi] ranges, no two
// overlapping. An empty list is a null head; operations that may change the
// head take its address.
#ifndef WEX_C_COMMON_LISTS_H
#define WEX_C_COMMON_LISTS_H

#include <cstdint>

struct memrange {
    uint32_t lo;
    uint32_t hi;
    memrange *next;
};

// Adds [lo, hi] (hi >= lo, always checked). Overlapping nodes merge into one;
// with join, nodes that only touch the range merge as well.
void range_add(memrange **head, uint32_t lo, uint32_t hi, int join);
// Chunk 0 adds the range whole; otherwise it is cut at every multiple of the
// chunk and each piece is added with range_add.
void range_add_chunked(memrange **head, uint32_t lo, uint32_t hi, uint32_t chunk, int join);
int range_contains(const memrange *list, uint32_t address);
// New lists; the inputs are not changed.
memrange *range_subtract(const memrange *a, const memrange *b);
memrange *range_intersect(const memrange *a, const memrange *b);
memrange *range_copy(const memrange *list);
void range_free(memrange *list);
// Writes the assembler symbols __L<name><i> (low bound) and __H<name><i> (one
// past the high bound) of every node to standard output.
void range_emit_bounds(const memrange *list, const char *name);


// ---------------------------------------------------------------------------
// Memory spaces, classes and psects: memory as the linker sees it.

#include <cstddef>

struct vector;
struct memclass;

struct psect {
    const char *name;          // interned
    uint32_t flags;
    const char *text;          // interned class text, or null
    uint32_t size;
    uint32_t address;
    uint32_t aux;
    psect *next;
};

struct memspace {
    const char *name;          // interned
    uint32_t number;
    const char *name2;         // second name, initially the same text
    memclass *classes;         // in creation order
    uint32_t kind;             // 2 for spaces made from an "-A" specification
    memspace *next;
    uint8_t cleared;           // set when its ranges were freed
};

struct memclass {
    const char *name;          // interned
    uint32_t flags;            // 2 for classes made from an "-A" specification
    psect *psects;
    uint32_t load;             // load-address offset, 0 for none
    uint32_t bound;            // overrun address of the last item, 0 for none
    memrange *ranges;          // list 0: the addresses the class may use
    memrange *inuse;           // list 1: allocated
    memrange *pending;         // list 2: reserved, not yet committed
    memclass *next;
    memspace *space;
    uint32_t width;
};

enum : uint32_t { MEM_RANGES = 0, MEM_INUSE = 1, MEM_PENDING = 2 };
enum : uint32_t { MEM_ALLOCATE = 1, MEM_RESERVE = 2, MEM_LOOK = 3 };
enum : uint32_t { UNIT_BITS = 1, UNIT_BYTES = 2, UNIT_WORDS = 3 };

// Number of addresses in the list; the list is freed.
uint64_t range_size_free(memrange *list);
double percent(double a, double b);          // a / b * 100, 0 when b is 0
uint32_t convert_units(uint32_t value, int from, int to);

// Spaces. The list operations that may change the head take its address.
memspace *space_find_or_add(memspace **spaces, const memspace *tmpl);
// Both free the record only: its classes stay with whoever holds them.
void space_list_replace(memspace **spaces, memspace *old_space, memspace *new_space);
void space_list_remove(memspace **spaces, memspace *space);
memspace *spaces_find(memspace *spaces, const char *name);   // name in any case

// Classes.
memclass *class_find_or_add(memspace *space, const char *name, uint32_t flags, uint32_t load,
                            uint32_t bound, uint32_t width);
memclass *space_find_class(memspace *space, const char *name);
memclass *spaces_find_class(memspace *spaces, const char *name);
void space_find_classes(memspace *space, const char *prefix, vector *out);
void spaces_find_classes(memspace *spaces, const char *prefix, vector *out);
void space_unlink_class(memspace *space, memclass *cls);

// Ranges of classes; list is MEM_RANGES, MEM_INUSE or MEM_PENDING.
void class_add_range(memclass *cls, uint32_t list, uint32_t lo, uint32_t hi, uint32_t chunk);
void class_add_range_whole(memclass *cls, uint32_t list, uint32_t lo, uint32_t hi);
void space_add_range(memspace *space, uint32_t list, uint32_t lo, uint32_t hi, uint32_t chunk);
void class_add_range_every(memclass *cls, uint32_t list, uint32_t lo, uint32_t hi, uint32_t stride);
memrange *class_rebase_range(memclass *cls, uint32_t old_lo, uint32_t new_lo, uint32_t new_hi);
void space_commit_pending(memspace *space);
void space_drop_pending(memspace *space);
void class_clear_ranges(memclass *cls);
void space_clear_ranges(memspace *space);
void space_free_classes(memspace *space);
memclass *class_list_copy(const memclass *classes);
memspace *space_list_copy(const memspace *spaces);
void class_list_free(memclass *classes);
void space_list_free(memspace *spaces);
// The class's ranges become their intersection with the other's; with
// take_inuse its in-use list becomes a copy of the other's.
void class_restrict(memclass *cls, const memclass *other, int take_inuse);

// Queries over the ranges (free = ranges minus in use).
int class_contains(uint32_t address, const memclass *cls);
int space_contains(uint32_t address, const memspace *space);
int spaces_contain(uint32_t address, const memspace *spaces, uint32_t number);   // 0xFFFFFFFF: any
int class_range_free(const memrange *range, const memclass *cls);
uint64_t class_free_size(const memclass *cls);
uint64_t space_free_size(const memspace *space);
uint32_t class_highest_addr(const memclass *cls);
uint32_t class_highest_free(const memclass *cls);
uint32_t class_lowest_free(const memclass *cls);                // 0xFFFFFFFF when none
// Free here also leaves out the pending list. Results belong to the caller.
memrange *class_largest_free(memspace *space, const memclass *cls);   // {0, 0xFFFFFFFF} when none
memrange *class_smallest_free(const memclass *cls);                   // one node, or null
memrange *class_find_free_block(memspace *space, memclass *cls, uint32_t size, uint32_t mode);
memrange *class_find_free_block_aligned(memspace *space, memclass *cls, uint32_t size, uint32_t mode,
                                        int from_top);

// The class's free ranges in the linker's "-A" form (interned; "" when none).
const char *class_to_linker_text(const memclass *cls, const char *prefix, const char *name);
const char *space_flags_text(uint32_t flags);    // letters w, x, s, f
uint32_t space_flags_parse(const char *text);

// Psects.
psect *class_find_psect(const memclass *cls, const char *name);
psect *class_find_psect_any(const memclass *cls, const char *name);
psect *class_add_psect(memclass *cls, const char *name, uint32_t flags, const char *text,
                       uint32_t address, uint32_t aux, uint32_t size);
void psect_append(psect **list, psect *more);
enum : int { PSECT_BY_ADDRESS = 1, PSECT_BY_AUX = 2, PSECT_BY_SIZE = 3 };
void class_sort_psects(memclass *cls, int key);
uint32_t class_psect_flags(const memclass *cls, const char *name);
// Totals of the psect sizes by kind: a psect whose flags are below the number
// of entries adds its bytes (overlap with the previous sized psect counted
// once) to totals[flags]; the list ends with an entry whose name is null.
struct psect_kind_total {
    const char *name;
    uint32_t total;
};
uint32_t class_psect_size(memclass *cls, psect_kind_total *kinds);

// Memory-class specifications "<number><sep><space>:<width>@<class>=<items>[/<load>]".
// Malformed text is a fatal message (442-449).
memclass *parse_A_spec(const char *text, memspace **spaces);
void class_parse_ranges(memclass *cls, const char *text);
int parse_number(const char **cursor, uint32_t *out);    // 0 on success

#endif
