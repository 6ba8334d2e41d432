// Data placement and the -F summary.
#include "codegen/front/placement.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "codegen/front/backend.h"
#include "codegen/front/datalists.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/spaces.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "support/alert.h"
#include "support/dag.h"
#include "support/hash.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "support/wexdebug.h"

namespace {

// Set at the end of varspaceNest and read by varspaceCarveAbsolute, which runs the nesting itself
// only when it has not been done yet.
bool spaces_nested;

// Qualifier bits that are not address qualifiers.
constexpr uint64_t PLAIN_QUALS = 0x7FF3;

bool is_function(const symbol *s)
{
    const ctype *t = typeUnqual(s->s_type);
    return t && t->t_item == T_FTN;
}

// The test for a null list matters: without it, an object on no list would count as a member of a
// list that does not exist.
bool on_list(const symbol *sym, const vector *list) { return list && sym->s_datalist == list; }

// Slots 2 and 3 of v_used count bits, not bytes, with slot 3 for the objects on nv_list. The
// reference lets dataPlace increment the slot that spaceCanHold reads.
uint32_t &bit_counter(varspace *s, const symbol *sym) { return on_list(sym, nv_list) ? s->v_used[3] : s->v_used[2]; }

// Returns a snapshot, so callers can sort it, or change the vector or the spaces in it, while they
// loop.
std::vector<varspace *> items_of(vector *v)
{
    std::vector<varspace *> out;
    for (uint32_t i = 0; i < vec_size(v); i++)
        out.push_back(static_cast<varspace *>(vec_get(v, i)));
    return out;
}

// The vector is cleared first, so items must be a separate copy such as items_of makes.
void refill(vector *v, const std::vector<varspace *> &items)
{
    vec_clear(v);
    for (varspace *s : items)
        vec_append(v, s);
}

// A data space of the device: numbered 1, used for placement, and standing
// for an address range (the spaces of named sections do not).
bool device_data_space(const varspace *s)
{
    return s->v_space == 1 && s != space_data && s != space_stack && !(s->v_flags & (VS_NOPLACE | VS_SECTION));
}

}    // namespace

// ---- fitting ------------------------------------------------------------------------------

bool spaceCanHold(varspace *s, symbol *v)
{
    // space_noroom is a marker for a failed choice, not a place: dataPlace tests for it and gives
    // up.
    if (!s || s == space_noroom)
        return false;
    const bool fn = is_function(v);
    const bool bit = typeIsBit(v->s_type);
    // A function takes no data bytes, and a bit object is charged a whole byte because it may have
    // to open a new one.
    const uint32_t need = fn ? 0 : bit ? 1 : typeSize(v->s_type);
    if (!space_acceptsVar(s, v))
        return false;
    if ((v->s_flags & SF_ABSOLUTE) && !fn && !(s->v_flags & VS_ABS))
        return false;
    if (on_list(v, idata_list) && !s->v_data)
        return false;
    // Bits fit only spaces with 1-bit units, and other objects only spaces with units of 8 bits or
    // more. With 11 bits placed, 11 % 8 is 3: the second byte is already paid for, so the next bit
    // is accepted without looking at the size.
    if (bit) {
        if (s->v_unitbits != 1)
            return false;
        // The byte that holds the last bit placed has room for more.
        if (bit_counter(s, v) % 8 != 0)
            return true;
    } else if (s->v_unitbits < 8) {
        return false;
    }
    // Needed apart from the sum below, because a function needs 0 bytes and would otherwise pass
    // in an empty space.
    if (s->v_size == 0)
        return false;
    // The two bit counters are rounded up to bytes separately: 9 bits in slot 2 and 1 bit in slot
    // 3 cost 2 + 1 = 3 bytes. The 64-bit sum cannot wrap.
    const uint64_t used = uint64_t(s->v_used[0]) + s->v_used[1] + (uint64_t(s->v_used[2]) + 7) / 8 +
                          (uint64_t(s->v_used[3]) + 7) / 8;
    if (used + need > s->v_size)
        return false;
    // The bytes of a nested space are also bytes of its parent, so the parent must have room for
    // them too.
    return !s->v_parent || spaceHasRoom(s->v_parent, need);
}

// A higher result is placed earlier. With whole set the weight grows with the size; otherwise it
// is use per byte. Take an unqualified object on bss_list used 10 times under the second rule: 2
// bytes with mean member size 2 give (20 + 5) * 256 / 2 = 3200, while 100 bytes with mean member
// size 1 give (10 + 5) * 256 / 100 = 38.
int64_t dataPriority(symbol *v, bool whole)
{
    if (v->s_flags & SF_ABSOLUTE)
        return 0;
    const uint32_t size = typeSize(v->s_type);
    // A size of 0 counts as 1, which also keeps the divisor d from being zero.
    int64_t s = size ? size : 1, d = 1;
    if (!whole) {
        d = s;
        s = int64_t(v->s_usecount) * int64_t(typeMeanMemberSize(v->s_type));
    }
    const uint64_t q = typeQualMask(v->s_type);
    // Policies 1 and 8 look at QUAL_NEAR alone, while 4 and 2 react to any address qualifier.
    // Policy 4 returns at once with a value from 0x3FFFFFFF to 0x7FFFFFFE, so the bit, volatile
    // and scaling steps below do not apply to it.
    if (addrqual_policy == 1 || addrqual_policy == 8) {
        if (q & QUAL_NEAR)
            s *= 3;
    } else if (q & ~PLAIN_QUALS) {
        if (addrqual_policy == 4)
            return std::min<int64_t>(s, 0x3FFFFFFF) + 0x3FFFFFFF;
        if (addrqual_policy == 2)
            s *= 3;
    }
    if (typeIsBit(v->s_type))
        s = 2 * s + 5;
    if (q & QUAL_VOLATILE)
        s *= 2;
    // Multiplying by 256 before the division keeps small ratios apart: 15 / 100 alone would be 0.
    // Objects on nv_list go without the bonus of 5.
    return (s + (on_list(v, nv_list) ? 0 : 5)) * 256 / d;
}

namespace {

// Symbols with SF_COVERAGEBIT sort after the others whatever their weight. The serial number
// settles equal weights, so the order does not depend on how the lists were filled.
int cmp_weights(const symbol *a, const symbol *b, bool whole)
{
    const bool ca = a->s_flags & SF_COVERAGEBIT, cb = b->s_flags & SF_COVERAGEBIT;
    if (ca != cb)
        return ca ? 1 : -1;
    const int64_t wa = dataPriority(const_cast<symbol *>(a), whole), wb = dataPriority(const_cast<symbol *>(b), whole);
    if (wa != wb)
        return wa > wb ? -1 : 1;
    return a->s_serial < b->s_serial ? -1 : a->s_serial > b->s_serial ? 1 : 0;
}

// The comparators take pointers to array elements, as qsort passes them, and the elements are
// themselves symbol pointers.
const symbol *slot(const void *p) { return *static_cast<symbol *const *>(p); }

}    // namespace

int dataCmpBySize(const void *a, const void *b) { return cmp_weights(slot(a), slot(b), true); }
int dataCmpByUse(const void *a, const void *b) { return cmp_weights(slot(a), slot(b), false); }

// ---- placement passes --------------------------------------------------------------------

namespace {

// The space of a function that uses the object, when one has room for it.
varspace *preferred_space(symbol *v)
{
    for (uint32_t i = 0; i < vec_size(v->s_usedby); i++) {
        symbol *fn = static_cast<symbol *>(vec_get(v->s_usedby, i));
        // A function with a frame space is judged by that space alone: when it is full, the search
        // goes on to the next user without trying the function's autos.
        if (fn->s_framespace) {
            if (spaceCanHold(fn->s_framespace, v))
                return fn->s_framespace;
            continue;
        }
        for (uint32_t k = 0; k < vec_size(fn->s_autolist); k++) {
            symbol *a = static_cast<symbol *>(vec_get(fn->s_autolist, k));
            if ((a->s_track & TR_STORAGE) && spaceCanHold(a->s_space, v))
                return a->s_space;
        }
    }
    return nullptr;
}

}    // namespace

// Returns false only when symChooseSpace answers space_noroom, which tells dataPlaceAll to try
// another order. Objects placed before that point keep their space and TR_PLACED.
bool dataPlace(vector *changed, bool qualified, bool report, int (*cmp)(const void *, const void *))
{
    // Each run counts from zero, so a second run does not add to the use left by the first. Slot 0
    // is not reset here.
    for (uint32_t i = 0; i < vec_size(space_list); i++) {
        varspace *s = static_cast<varspace *>(vec_get(space_list, i));
        s->v_used[1] = s->v_used[2] = s->v_used[3] = 0;
    }
    dataLayoutAll();

    std::vector<symbol *> candidates;
    for (vector *list : {nv_list, bss_list, idata_list})
        for (uint32_t i = 0; i < vec_size(list); i++) {
            symbol *v = static_cast<symbol *>(vec_get(list, i));
            // Objects that are only declared extern get no space from this pass. Absolute ones are
            // dropped by the next test, as their address is already fixed.
            if ((v->s_flags & SF_EXTERNONLY) && !(v->s_flags & SF_ABSOLUTE)) {
                if (!symBankQual(v))
                    alert_msg_nls_once(2028, v->s_basename);
                continue;
            }
            if (v->s_flags & SF_ABSOLUTE)
                continue;
            if (qualified && !(typeQualMask(v->s_type) & ~PLAIN_QUALS))
                continue;
            candidates.push_back(v);
        }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [cmp](symbol *a, symbol *b) { return cmp(&a, &b) < 0; });

    for (symbol *v : candidates) {
        if (!sym_isNotBtemp(v))
            continue;
        varspace *pref = preferred_space(v);
        varspace *s;
        // The space of a using function is tried only for an object's first placement in an
        // unqualified run. Once TR_PLACED is set, as in a retry, symChooseSpace decides.
        if (!(v->s_track & TR_PLACED) && pref && !qualified) {
            s = pref;
        } else {
            s = symChooseSpace(v, report);
            // A reported failure ends the pass; the objects after it wait.
            if (!s)
                return true;
        }
        if (s == space_noroom)
            return false;
        // Propagation runs only when the space really changes, and not for a symbol marked
        // SF_PROPAGATING.
        if (v->s_space != s) {
            v->s_space = s;
            if (!(v->s_flags & SF_PROPAGATING))
                symPropagateSpace(v);
            if (changed)
                vec_addUnique(changed, v);
        }
        v->s_track |= TR_PLACED;
        // The counters must rise before the next object is handled, because spaceCanHold reads
        // them. A bit adds 1 to a bit counter; a 4-byte object adds 4 to slot 1.
        if (typeIsBit(v->s_type))
            bit_counter(s, v)++;
        else
            s->v_used[1] += typeSize(v->s_type);
        varspaceSumUsage();
    }
    return true;
}

void dataPlaceAll(vector *changed, bool qualified)
{
    // A refused request would stop qualified placement under the request
    // policy; requests are never refused in this target.
    if (qualified && addrqual_policy != 4 && addrqual_policy != 2)
        return;
    // The first run puts the most used objects per byte first and reports nothing. If room runs
    // out, the second run starts over with large objects first, and this time failures are
    // reported.
    if (!dataPlace(changed, qualified, false, dataCmpByUse))
        dataPlace(changed, qualified, true, dataCmpBySize);
}

// ---- carving and nesting -------------------------------------------------------------------

namespace {

// Makes a shallow copy with its own name, and clears p_next so that the copy is not chained into
// the original's list. Null stays null.
psect_kind *psect_renamed(const psect_kind *p, char suffix)
{
    if (!p)
        return nullptr;
    psect_kind *c = static_cast<psect_kind *>(mem_alloc(sizeof(psect_kind)));
    *c = *p;
    c->p_name = sc_printf("%s%c", p->p_name, suffix);
    c->p_next = nullptr;
    return c;
}

// Unlike psect_renamed, this changes the kinds in place, so whoever holds a pointer to one sees
// the new name.
void rename_psects(varspace *s, char suffix)
{
    for (psect_kind *p : {s->v_cstack, s->v_bss, s->v_data, s->v_idata, s->v_nv})
        if (p)
            p->p_name = sc_printf("%s%c", p->p_name, suffix);
}

// The part of s above [lo, hi) becomes a space of its own.
void split(varspace *s, uint32_t lo, uint32_t hi)
{
    // The end must be taken before s shrinks. A space at 0x20 of size 0x60 with the hole [0x40,
    // 0x42) keeps 0x20 to 0x3F, and the new one starts at 0x42 with size 0x80 - 0x42 = 0x3E.
    const uint32_t end = s->v_base + s->v_size;
    varspace *h = varspaceNewFull(sc_printf("%sh", s->v_name), s->v_unitbits, s->v_parent, s->v_space, s->v_flags);
    h->v_bank = s->v_bank;
    h->v_qualbits = s->v_qualbits;
    h->v_class = s->v_class;
    // The copies must be made before rename_psects runs on s, or their names would end in "lh"
    // instead of "h".
    h->v_cstack = psect_renamed(s->v_cstack, 'h');
    h->v_bss = psect_renamed(s->v_bss, 'h');
    h->v_data = psect_renamed(s->v_data, 'h');
    h->v_idata = psect_renamed(s->v_idata, 'h');
    h->v_nv = psect_renamed(s->v_nv, 'h');
    h->v_base = hi;
    h->v_size = end - hi;
    h->v_flags |= VS_CARVED;
    s->v_size = lo - s->v_base;
    s->v_flags |= VS_CARVED;
    s->v_name = sc_printf("%sl", s->v_name);
    rename_psects(s, 'l');
    // The upper part has to be on the same special lists as s; 0xFFFFFFFF from vec_indexOf means
    // not found.
    if (vec_indexOf(cstack_spaces, s) != 0xFFFFFFFFu)
        vec_append(cstack_spaces, h);
    if (vec_indexOf(bit_spaces, s) != 0xFFFFFFFFu)
        vec_append(bit_spaces, h);
    glob_spaceAdd(s, h);
}

// Takes the bytes of one absolute object out of the device data spaces they overlap. Spaces it
// covers completely are only collected in removed, and the caller unlinks them after the last
// object.
void carve(symbol *v, std::vector<varspace *> &removed)
{
    const bool bit = typeIsBit(v->s_type);
    // The address of a bit object counts bits: 0x105 / 8 gives byte 0x20, and the object blocks
    // that one byte.
    const uint64_t lo = bit ? v->s_value / 8 : v->s_value;
    const uint64_t hi = lo + (bit ? 1 : typeSize(v->s_type));
    if (!(v->s_space && (v->s_space->v_flags & VS_ABS)))
        v->s_space = space_abs;
    for (varspace *s : items_of(space_list)) {
        if (!device_data_space(s) || s->v_size == 0 || (s->v_flags & VS_ABS))
            continue;
        const uint64_t s_lo = s->v_base, s_hi = uint64_t(s->v_base) + s->v_size;
        if (hi <= s_lo || lo >= s_hi)
            continue;
        // The object belongs to a space it starts in; a space that it merely runs into from below
        // does not become its home.
        if (s_lo <= lo)
            v->s_space = s;
        // Four cases: the whole space is covered, its start is cut off, the hole lies inside, or
        // its end is cut off. A hole at the very start with space left above it moves the base up
        // rather than splitting, so no empty lower part arises. A covered space keeps its size and
        // can match again for a later object, hence the search for duplicates.
        if (lo <= s_lo && hi >= s_hi) {
            if (std::find(removed.begin(), removed.end(), s) == removed.end())
                removed.push_back(s);
        } else if (lo <= s_lo) {
            s->v_flags |= VS_CARVED;
            s->v_size = uint32_t(s_hi - hi);
            s->v_base = uint32_t(hi);
        } else if (hi < s_hi) {
            split(s, uint32_t(lo), uint32_t(hi));
        } else {
            s->v_flags |= VS_CARVED;
            s->v_size = uint32_t(lo - s_lo);
        }
    }
    if (!v->s_space)
        v->s_space = space_abs;
}

struct rehome_context {
    const std::vector<varspace *> *removed;
};

// Callback for each entry of sym_table. It follows the s_shadow chain so that hidden declarations
// leave the removed spaces too. Locals of reentrant functions go to the stack, even const ones,
// since that test comes first; other const objects go to code.
int rehome(void *arg, void *, void *value)
{
    const auto *ctx = static_cast<rehome_context *>(arg);
    for (symbol *s = static_cast<symbol *>(value); s; s = s->s_shadow) {
        if (!s->s_space || std::find(ctx->removed->begin(), ctx->removed->end(), s->s_space) == ctx->removed->end())
            continue;
        symbol *fn = symOwnerFunc(s);
        const bool global = s->s_storage == STG_EXTERN || s->s_storage == STG_STATIC;
        if (!global && fn && (fn->s_track & TR_REENTRANT))
            s->s_space = space_stack;
        else if (typeQualMask(s->s_type) & QUAL_CONST)
            s->s_space = space_code;
        else
            s->s_space = symChooseSpace(s, true);
    }
    return 0;
}

}    // namespace

// Runs once, guarded by spaces_carved. The order matters: holes are cut first, then covered spaces
// are dropped and their symbols moved, and only then are nesting and the space graph built from
// what remains.
void varspaceCarveAbsolute(void)
{
    if (spaces_carved)
        return;
    std::vector<varspace *> removed;
    for (uint32_t i = 0; i < vec_size(abs_vars); i++) {
        symbol *v = static_cast<symbol *>(vec_get(abs_vars, i));
        if (is_function(v) || !(v->s_flags & SF_ABSOLUTE))
            continue;
        const bool global = v->s_storage == STG_EXTERN || v->s_storage == STG_STATIC;
        // Constant globals live in the code space, so their addresses cut no hole in the data
        // spaces.
        if (global && (typeQualMask(v->s_type) & QUAL_CONST)) {
            v->s_space = space_code;
            continue;
        }
        carve(v, removed);
    }
    // The spaces must be off the lists before rehome asks symChooseSpace for replacements.
    for (varspace *s : removed) {
        vec_remove(cstack_spaces, s);
        vec_remove(bit_spaces, s);
        vec_remove(space_list, s);
        glob_spaceRemove(s);
    }
    if (!removed.empty()) {
        rehome_context ctx{&removed};
        hash_foreach(sym_table, &ctx, rehome);
    }
    if (!spaces_nested)
        varspaceNest();
    emit_dataObjects();
    // With size 0, spaceCanHold refuses space_data itself, which from here on serves as the root
    // of the nesting.
    space_data->v_size = 0;
    // Nodes are made for the whole list before any arc, because a child can stand ahead of its
    // parent in the list and an arc needs both nodes.
    for (varspace *s : items_of(space_list))
        if (!s->v_node)
            s->v_node = dag_addNode(space_graph, s);
    for (varspace *s : items_of(space_list))
        if (s->v_parent && s->v_parent->v_node) {
            vec_addUnique(s->v_parent->v_children, s);
            dag_addArc(s->v_parent->v_node, s->v_node, 0, 2, 0);
        }
    spaces_carved = 1;
}

// Larger spaces come first, then higher bases, then higher serial numbers.
int spaceCmpNest(const varspace *a, const varspace *b)
{
    if (a->v_size != b->v_size)
        return a->v_size > b->v_size ? -1 : 1;
    if (a->v_base != b->v_base)
        return a->v_base > b->v_base ? -1 : 1;
    if (a->v_serial != b->v_serial)
        return a->v_serial > b->v_serial ? -1 : 1;
    return 0;
}

// A child sorts before its direct parent; v_order decides only between spaces not related that
// way.
int spaceCmpOrder(const varspace *a, const varspace *b)
{
    if (a->v_parent == b)
        return -1;
    if (b->v_parent == a)
        return 1;
    if (a->v_order != b->v_order)
        return a->v_order < b->v_order ? -1 : 1;
    if (a->v_base != b->v_base)
        return a->v_base > b->v_base ? -1 : 1;
    if (a->v_serial != b->v_serial)
        return a->v_serial > b->v_serial ? -1 : 1;
    return 0;
}

int spaceCmpList(const varspace *a, const varspace *b) { return varspaceCompare(a, b); }

void varspaceNest(void)
{
    auto nestable = [](const varspace *s) { return device_data_space(s); };
    for (varspace *s : items_of(space_list))
        if (nestable(s))
            s->v_parent = nullptr;
    std::vector<varspace *> order = items_of(space_list);
    std::stable_sort(order.begin(), order.end(), [](varspace *a, varspace *b) { return spaceCmpNest(a, b) < 0; });
    // The inner search stops at its first match, and as the order is by falling size, that is the
    // largest enclosing space. A parent needs units at least as wide and must cover the full
    // range: 0x00 to 0xFF encloses 0x20 to 0x7F. Without a match, space_data is the parent.
    for (varspace *s : order) {
        if (!nestable(s))
            continue;
        varspace *parent = space_data;
        for (varspace *p : order) {
            if (p == s || !nestable(p) || p->v_unitbits < s->v_unitbits)
                continue;
            if (p->v_base > s->v_base || uint64_t(p->v_base) + p->v_size < uint64_t(s->v_base) + s->v_size)
                continue;
            if (!class_neitherBigRam(p, s))
                continue;
            parent = p;
            break;
        }
        s->v_parent = parent;
    }
    // Sorted again because the comparison depends on the parents just set.
    std::stable_sort(order.begin(), order.end(), [](varspace *a, varspace *b) { return spaceCmpOrder(a, b) < 0; });
    uint32_t tree = 0;
    for (varspace *s : order) {
        if (s->v_space != 1)
            continue;
        // Spaces not used for placement get size 0, so spaceCanHold turns them down, and they use
        // up no order number.
        if (s->v_flags & VS_NOPLACE)
            s->v_size = 0;
        else
            s->v_order = tree++;
    }
    refill(space_list, order);
    spaces_nested = true;
    varspaceSortAll();
}

// ---- the -F summary -------------------------------------------------------------------------

void pfLine(const char *fmt, ...)
{
    // Text beyond 511 characters is cut off. The newline is added here, so formats must not end in
    // one; the same line also goes to the trace file when one is open.
    va_list ap;
    va_start(ap, fmt);
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::printf("%s\n", buf);
    if (FILE *trace = db_trace_file())
        std::fprintf(trace, "%s\n", buf);
}

void pfSymLine(symbol *sym)
{
    // Only the file-level declaration is summarised, so inner ones that shadow it are stepped
    // over.
    while (sym && sym->s_level != 0)
        sym = sym->s_shadow;
    if (!sym || sym->s_class != VAR)
        return;
    // The bit means "reached through a pointer" only on functions.
    if ((sym->s_flags & SF_PTRREACHED) && is_function(sym))
        sym->s_summary |= SUM_PTRCALLED;
    // Symbols with an empty summary or marked unreferenced print nothing. The rest give the name,
    // a tab and the summary bits as a decimal number.
    if (sym->s_summary && !(sym->s_track & TR_UNREFERENCED))
        pfLine("%s\t%llu", sym->s_basename, static_cast<unsigned long long>(sym->s_summary));
}

void pfDump(void)
{
    if (debug_word)
        db_enter(__FILE__, __LINE__, "pfDump");
    // Symbol lines come first, in the order hash_foreach visits the table, followed by the
    // program-wide values. Most of those are plain numbers, but any_addrqual is in hexadecimal and
    // any_longlongs shows just bit 0x2 of its flags.
    hash_foreach(sym_table, nullptr, [](void *, void *, void *value) {
        pfSymLine(static_cast<symbol *>(value));
        return 0;
    });
    pfLine("any_reent___ %d", any_reentrant ? 1 : 0);
    pfLine("any_minvqm___ %d", minvqm_mode ? 1 : 0);
    pfLine("any_indir_calls___ %d", int_getIndirCalls());
    pfLine("any_duplicates___ %d", int(duplicates_on));
    pfLine("any_interrupts___ %u", int_getLevelMask());
    pfLine("any_addrqual___ %X", addrqual_max);
    pfLine("any_longlongs___ %u", (longlong_flags & 0x2) ? 1u : 0u);
    emit_runtimeFlags();
    if (debug_word)
        db_exit(__FILE__, __LINE__, "pfDump");
}
