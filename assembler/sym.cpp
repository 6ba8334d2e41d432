// Symbol table.
#include "assembler/sym.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/alert.h"
#include "support/hash.h"
#include "assembler/input.h"
#include "support/memory.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "assembler/xref.h"

namespace {

// Stores symbols in chained hash buckets, where one name may exist once in each namespace. Lookups
// go through find_in; a miss in the sym_enter functions leads to create, which stamps the input
// position and puts the record at the head of its chain. Psects also go on a list in creation
// order, from which psect_with_order derives a sorted copy. Local labels stay outside the buckets.
// sym_init must run before symbols are entered, because it allocates the buckets and the psect
// list held in T.
struct table {
    asm_sym **buckets = nullptr;
    uint32_t live = 0;
    uint32_t serial = 0;
    uint32_t psects = 0;
    uint16_t local_labels = 0;
    size_t longest = 0;
    vector *psect_list = nullptr;
    asm_sym *unnamed = nullptr;
    hash_table *inlined = nullptr;
    vector *inlined_order = nullptr;
};

table T;

uint32_t bucket_of(const char *name) { return sym_hash(name) % SYM_BUCKETS; }

asm_sym *find_in(const char *name, uint32_t ns)
{
    if (!T.buckets)
        return nullptr;
    for (asm_sym *s = T.buckets[bucket_of(name)]; s; s = s->hash_link)
        if ((s->flags & SYM_NAMESPACE) == ns && std::strcmp(s->name, name) == 0)
            return s;
    return nullptr;
}

// Until it is defined, a symbol's value is itself plus 0, so expressions naming it stay symbolic.
void self_reference(asm_sym *s)
{
    s->value.v_rtype = VK_SYMBOL;
    s->value.v_ref = s;
    s->value.v_offs = 0;
}

// A new record in the table, counted and at the head of its chain.
asm_sym *create(const char *name, uint64_t flags)
{
    if (T.live + 1 >= SYM_BUCKETS)
        alert_msg(309);
    ++T.live;
    asm_sym *s = static_cast<asm_sym *>(mem_alloc(sizeof(asm_sym)));
    s->name = sc_intern(name);
    s->serial = ++T.serial;
    s->flags = flags;
    s->def_file = sc_intern(input_current_file());
    s->def_line = input_current_line();
    size_t len = std::strlen(name);
    if (len > T.longest)
        T.longest = len;
    sym_rehash(s);
    return s;
}

asm_sym *make_psect(const char *name, uint64_t flags)
{
    asm_sym *s = create(name, flags);
    // Numbers follow creation order from 0, which goes to the unnamed psect made by sym_init.
    s->s_psect.number = T.psects++;
    s->s_psect.comments = VEC_CREATE();
    vec_append(T.psect_list, s);
    return s;
}

}  // namespace

// Each step doubles the hash and adds a byte: "ab" gives 97, then 98 + 2 * 97 = 292. Overflow
// wraps, as the type is unsigned.
uint32_t sym_hash(const char *name)
{
    uint32_t h = 0;
    for (const unsigned char *p = (const unsigned char *)name; *p; ++p)
        h = *p + 2 * h;
    return h;
}

void sym_init(void)
{
    T = table();
    T.buckets = static_cast<asm_sym **>(mem_alloc(SYM_BUCKETS * sizeof(asm_sym *)));
    T.psect_list = VEC_CREATE();
    // create copies the input position into the record, so it is set before the first built-in
    // symbol.
    input_set_current_file("(command line)");
    input_set_current_line(0);

    asm_sym *brask = create("__BRASK__", SYM_DEFABS);
    brask->value.v_rtype = VK_ABS;
    brask->value.v_offs = 1;

    T.unnamed = make_psect("", SYM_PSECT | SYM_ABS | SYM_OVRLD | SYM_GLOBAL);
    if (!T.unnamed)
        alert_msg(781);
    T.unnamed->value.v_rtype = VK_ABS;
}

asm_sym *sym_lookup(const char *name, uint32_t mode) { return find_in(name, mode & SYM_NAMESPACE); }

asm_sym *sym_enter(const char *name, uint32_t mode)
{
    uint32_t ns = mode & SYM_NAMESPACE;
    // Logged before the lookup, so repeated mentions of an existing symbol appear too.
    if (ns == 0 && xref_is_open())
        xref_symbol_line(name, input_current_line());
    if (asm_sym *s = find_in(name, ns))
        return s;
    // Psects and classes take `mode` as their flags. An ordinary symbol ignores its other bits and
    // starts undefined.
    if (ns == SYM_PSECT)
        return make_psect(name, mode);
    if (ns == SYM_CLASS)
        return create(name, mode);
    asm_sym *s = create(name, SYM_UNDEFINED);
    self_reference(s);
    return s;
}

asm_sym *sym_find(const char *name) { return find_in(name, 0); }

// Like sym_enter for an ordinary symbol, but without a cross-reference line.
asm_sym *sym_enter_internal(const char *name)
{
    if (asm_sym *s = find_in(name, 0))
        return s;
    asm_sym *s = create(name, SYM_UNDEFINED);
    self_reference(s);
    return s;
}

// The symbol is not hashed, so lookup by name does not find it, sym_sort omits it, and it cannot
// clash with a user symbol called L1.
asm_sym *new_local_label(void)
{
    asm_sym *s = static_cast<asm_sym *>(mem_alloc(sizeof(asm_sym)));
    s->local_number = ++T.local_labels;
    s->name = sc_printf("L%u", (unsigned)s->local_number);
    s->serial = ++T.serial;
    s->def_file = sc_intern(input_current_file());
    s->def_line = input_current_line();
    self_reference(s);
    return s;
}

// The bucket is computed from the name, so a symbol must be taken out before it is renamed and put
// back with sym_rehash.
void sym_unhash(asm_sym *sym)
{
    if (!T.buckets || !sym)
        return;
    for (asm_sym **p = &T.buckets[bucket_of(sym->name)]; *p; p = &(*p)->hash_link)
        if (*p == sym) {
            *p = sym->hash_link;
            sym->hash_link = nullptr;
            return;
        }
}

// The symbol must not be in a chain already: linking the head again would make it point to itself.
void sym_rehash(asm_sym *sym)
{
    asm_sym **head = &T.buckets[bucket_of(sym->name)];
    sym->hash_link = *head;
    *head = sym;
}

asm_sym *sym_copy(const asm_sym *sym)
{
    asm_sym *s = static_cast<asm_sym *>(mem_alloc(sizeof(asm_sym)));
    *s = *sym;
    // The copy is not in the table and must not lead into the original's chain. A value that
    // refers to the original still does.
    s->hash_link = nullptr;
    ++T.live;
    return s;
}

// Does not take the symbol out of its bucket or the psect list; a hashed symbol needs sym_unhash
// first.
void sym_free(asm_sym *sym)
{
    if (!sym)
        return;
    std::free(sym);
    if (T.live)
        --T.live;
}

asm_sym *sym_define_abs(const char *name, int64_t value)
{
    // An existing symbol is returned as it stands, even if its value differs.
    if (asm_sym *s = sym_find(name))
        return s;
    asm_sym *s = create(name, SYM_DEFABS | SYM_GLOBAL);
    s->value.v_rtype = VK_ABS;
    s->value.v_offs = value;
    s->refcount = 1;
    return s;
}

void inlined_name(const asm_sym *function, const asm_sym *psect, int code)
{
    if (!T.inlined) {
        T.inlined = HASH_CREATE(13, hash_string, hash_strcmp);
        T.inlined_order = VEC_CREATE();
    }
    const char *name = sc_printf("_inlined$%s", function->name);
    intptr_t value = code;
    // Code 1 is stored as 3 when the psect has its keep mark; other codes are stored unchanged.
    if (code == 1)
        value = psect && psect->s_psect.keep ? 3 : 1;
    // Must precede the replacement, which would make the name look known. A repeated name keeps
    // its first place in the order but takes the latest value.
    if (!hash_haskey(T.inlined, name))
        vec_append(T.inlined_order, (void *)name);
    hash_replace(T.inlined, (void *)name, (void *)value);
}

void define_inlined_names(void)
{
    for (uint32_t i = 0; i < vec_size(T.inlined_order); ++i) {
        const char *name = static_cast<const char *>(vec_get(T.inlined_order, i));
        if (sc_hasPrefix(name, "_inlined$"))
            sym_define_abs(name, (intptr_t)hash_lookup(T.inlined, name));
    }
}

// Numbers each psect by its greatest depth along `with` chains and sorts the deepest first. If A
// is with B and B with C, walking from A gives 1, 2 and 3, so the result is C, B, A. A walk stops
// where an equal or greater depth is already recorded.
vector *psect_with_order(void)
{
    uint32_t n_psects = vec_size(T.psect_list);
    for (uint32_t i = 0; i < n_psects; ++i) {
        asm_sym *start = static_cast<asm_sym *>(vec_get(T.psect_list, i));
        uint32_t n = 1;
        asm_sym *p = start;
        // A chain longer than the number of psects runs round a cycle that
        // does not pass the start; it is reported from a psect on the cycle.
        for (uint32_t steps = 0; p && p->s_psect.with_order < n && steps <= n_psects; ++steps) {
            p->s_psect.with_order = n;
            p = p->s_psect.with;
            ++n;
            // Back at the start, the chain is a cycle.
            if (p == start) {
                alert_msg(783);
                break;
            }
        }
    }
    vector *out = VEC_CREATE();
    for (uint32_t i = 0; i < n_psects; ++i)
        vec_append(out, vec_get(T.psect_list, i));
    // The comparator receives pointers to the elements, hence the double indirection. At equal
    // depth the later created psect comes first.
    vec_sort(out, [](const void *a, const void *b) {
        const asm_sym *x = *static_cast<asm_sym *const *>(a);
        const asm_sym *y = *static_cast<asm_sym *const *>(b);
        if (x->s_psect.with_order != y->s_psect.with_order)
            return x->s_psect.with_order > y->s_psect.with_order ? -1 : 1;
        return x->serial > y->serial ? -1 : (x->serial < y->serial ? 1 : 0);
    });
    return out;
}

bool is_abs_ovrld(const asm_sym *sym)
{
    return sym && (sym->flags & SYM_ABS) && (sym->flags & SYM_OVRLD);
}

// The caller owns the array and frees it.
asm_sym **sym_sort(size_t *count)
{
    std::vector<asm_sym *> all;
    if (T.buckets)
        for (uint32_t b = 0; b < SYM_BUCKETS; ++b)
            for (asm_sym *s = T.buckets[b]; s; s = s->hash_link)
                all.push_back(s);
    std::sort(all.begin(), all.end(), [](const asm_sym *a, const asm_sym *b) {
        int c = std::strcmp(a->name, b->name);
        // Equal names can occur in different namespaces; the serial makes their order definite.
        return c != 0 ? c < 0 : a->serial < b->serial;
    });
    // The extra slot keeps the request above zero bytes for an empty table; it is not filled.
    asm_sym **out = static_cast<asm_sym **>(mem_alloc((all.size() + 1) * sizeof(asm_sym *)));
    std::copy(all.begin(), all.end(), out);
    if (count)
        *count = all.size();
    return out;
}

vector *sym_psects(void) { return T.psect_list; }
asm_sym *sym_unnamed_psect(void) { return T.unnamed; }
uint32_t sym_count(void) { return T.live; }
size_t sym_longest_name(void) { return T.longest; }
asm_sym *sym_bucket_head(uint32_t bucket) { return T.buckets && bucket < SYM_BUCKETS ? T.buckets[bucket] : nullptr; }
