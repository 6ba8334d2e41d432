// The data lists and their sums.
#include "codegen/front/datalists.h"

#include <algorithm>
#include <vector>

#include "codegen/front/buildseams.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/reader.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "support/alert.h"
#include "support/vector.h"
#include "support/wexdebug.h"

// Files the objects waiting in alloc_list into four lists by how they are stored, orders three of
// the lists for placement and adds up their sizes. dataLayoutAll drives this: it passes objects to
// join, empties alloc_list, then sorts and sums, so the qualifiers, flags and initialiser of a
// symbol must be settled before it runs. The lists and sums are shared globals, which
// dataListsInit replaces with empty ones. binPack and binPackAligned stand apart: they group a
// given vector of symbols into bins, using the same ordering functions.
vector *const_list;
vector *idata_list;
vector *bss_list;
vector *nv_list;
uint32_t strings_size, const_size, idata_size, nv_size, bss_size;

void dataListsInit(void)
{
    const_list = VEC_CREATE();
    idata_list = VEC_CREATE();
    bss_list = VEC_CREATE();
    nv_list = VEC_CREATE();
    strings_size = const_size = idata_size = nv_size = bss_size = 0;
}

namespace {

bool is_function(const symbol *s)
{
    const ctype *t = typeUnqual(s->s_type);
    return t && t->t_item == T_FTN;
}

void join(vector *list, symbol *s)
{
    // A symbol that arrives twice is listed once, so its size is also summed once. s_datalist
    // leads back from the symbol to its list.
    vec_addUnique(list, s);
    s->s_datalist = list;
}

// Space, then objects whose address is not taken, larger alignment, larger
// size, later declaration.
bool layout_before(const symbol *a, const symbol *b)
{
    // A symbol without a space counts as serial 0. A later key is looked at only when the earlier
    // ones tie: with equal space and T_ADDR, alignment 2 goes before alignment 1 even if the
    // second object is far larger.
    const uint32_t sa = a->s_space ? a->s_space->v_serial : 0, sb = b->s_space ? b->s_space->v_serial : 0;
    if (sa != sb)
        return sa < sb;
    const bool ta = a->s_track & T_ADDR, tb = b->s_track & T_ADDR;
    if (ta != tb)
        return !ta;
    const uint32_t la = typeAlign(a->s_type), lb = typeAlign(b->s_type);
    if (la != lb)
        return la > lb;
    const uint32_t za = typeSize(a->s_type), zb = typeSize(b->s_type);
    if (za != zb)
        return za > zb;
    return a->s_serial > b->s_serial;
}


template <class Before> void stable_order(vector *list, Before before)
{
    // The sort works on a copy of the pointers and the vector is then refilled in place, so
    // s_datalist and other pointers to the list stay valid.
    std::vector<symbol *> items;
    for (uint32_t i = 0; i < vec_size(list); i++)
        items.push_back(static_cast<symbol *>(vec_get(list, i)));
    std::stable_sort(items.begin(), items.end(), before);
    vec_clear(list);
    for (symbol *s : items)
        vec_append(list, s);
}

// Orders by the sum of size and alignment, largest first: size 4 with alignment 4 gives 8 and goes
// before size 6 with alignment 1, which gives 7. Equal sums fall back to larger alignment, then to
// the higher serial.
bool size_align_before(const symbol *a, const symbol *b)
{
    const uint32_t la = typeAlign(a->s_type), lb = typeAlign(b->s_type);
    const uint32_t sa = typeSize(a->s_type) + la, sb = typeSize(b->s_type) + lb;
    if (sa != sb)
        return sa > sb;
    if (la != lb)
        return la > lb;
    return a->s_serial > b->s_serial;
}

uint32_t sum_sizes(vector *list, bool skip_declared)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < vec_size(list); i++) {
        const symbol *s = static_cast<symbol *>(vec_get(list, i));
        // Absolute objects have their address already and take no room from the sum. With
        // skip_declared, objects that are declared but not defined are left out as well.
        if ((s->s_flags & SF_ABSOLUTE) || (skip_declared && (s->s_flags & SF_EXTERNONLY)))
            continue;
        sum += typeSize(s->s_type);
    }
    return sum;
}

void stable_order_layout(vector *list) { stable_order(list, layout_before); }

}    // namespace

int symCmpLayout(const void *a, const void *b)
{
    // The arguments point to vector slots that hold symbol pointers, hence the extra dereference.
    // The result is 0 only if neither symbol goes before the other.
    const symbol *x = *static_cast<symbol *const *>(a), *y = *static_cast<symbol *const *>(b);
    return layout_before(x, y) ? -1 : layout_before(y, x) ? 1 : 0;
}

int symCmpSizeAlign(const void *a, const void *b)
{
    const symbol *x = *static_cast<symbol *const *>(a), *y = *static_cast<symbol *const *>(b);
    return size_align_before(x, y) ? -1 : size_align_before(y, x) ? 1 : 0;
}

vector *binPack(vector *items)
{
    vector *bins = VEC_CREATE();
    for (uint32_t i = 0; i < vec_size(items); i++) {
        symbol *s = static_cast<symbol *>(vec_get(items, i));
        const uint32_t size = typeSize(s->s_type);
        if (size > DATA_BIN_SIZE)
            DB_ASSERT(!"size <= bin size");
        data_bin *into = nullptr;
        // Bins are tried in the order they were made and the search stops at the first with room.
        // An item is added only where it fits, which keeps the unsigned subtraction from wrapping.
        for (uint32_t k = 0; k < vec_size(bins) && !into; k++) {
            data_bin *b = static_cast<data_bin *>(vec_get(bins, k));
            if (b->capacity - b->used >= size)
                into = b;
        }
        if (!into) {
            into = static_cast<data_bin *>(mem_alloc(sizeof(data_bin)));
            into->items = VEC_CREATE();
            into->capacity = std::max(uint32_t(DATA_BIN_SIZE), size);
            vec_append(bins, into);
        }
        vec_append(into->items, s);
        into->used += size;
    }
    return bins;
}

vector *binPackAligned(vector *items)
{
    // The copy leaves the caller's vector in its own order. The later sort inside each bin changes
    // the order of its items, not which bin holds them.
    vector *ordered = VEC_COPY(items);
    stable_order(ordered, size_align_before);
    vector *bins = binPack(ordered);
    vec_destroy(ordered);
    for (uint32_t k = 0; k < vec_size(bins); k++)
        stable_order(static_cast<data_bin *>(vec_get(bins, k))->items, layout_before);
    return bins;
}

void dataLayoutAll(void)
{
    // Lists that exist are kept, so a further call adds to them, and the sums are taken again over
    // the whole lists.
    if (!const_list)
        dataListsInit();
    symCollectAbsolute();
    for (uint32_t i = 0; i < vec_size(alloc_list); i++) {
        symbol *s = static_cast<symbol *>(vec_get(alloc_list, i));
        if (is_function(s) || (s->s_storage != STG_EXTERN && s->s_storage != STG_STATIC))
            continue;
        if (typeQualMask(s->s_type) & QUAL_CONST) {
            s->s_type = typeUnqualify(s->s_type, QUAL_PERSISTENT);
            if (!s->s_initlist)
                s->s_initlist = VEC_CREATE();
            // The empty list made above stands for a missing initialiser. It is reported only for
            // a const object that is defined here and has no fixed address.
            if (!vec_size(s->s_initlist) && !(s->s_flags & (SF_EXTERNONLY | SF_ABSOLUTE))) {
                symSetMsgPosIfKnown(s);
                alert_msg(746, s->s_basename);
            }
            join(const_list, s);
            if (!s->s_space)
                s->s_space = space_code;
        } else if (!s->s_initlist) {
            // These three cases are the objects that start-up must not clear. A linear-placed
            // absolute object does not count as fixed RAM here and can still go to bss_list.
            const bool abs_ram = (s->s_flags & SF_ABSOLUTE) && !(s->s_flags & SF_LINEARPLACED);
            if (abs_ram || (typeQualMask(s->s_type) & QUAL_PERSISTENT) || symHasAttr(s, "__noload__")) {
                join(nv_list, s);
            } else {
                join(bss_list, s);
                // Start-up clearing makes a pointer point where a zero does.
                const ctype *t = typeUnqual(s->s_type);
                if (!pointGraphCompleted && t && t->t_item == T_PTR)
                    if (symbol *null_target = null_targetSym())
                        pointAddArc(symPoint(s), 1, symPoint(null_target), 0);
            }
        } else {
            s->s_type = typeUnqualify(s->s_type, QUAL_PERSISTENT);
            join(idata_list, s);
        }
    }
    vec_clear(alloc_list);

    strings_size = 0;
    vector *strings = lexStrings();
    for (uint32_t i = 0; i < vec_size(strings); i++) {
        const lex_string *str = static_cast<const lex_string *>(vec_get(strings, i));
        if (!str->container)
            strings_size += str->length;
    }
    stable_order_layout(const_list);
    const_size = sum_sizes(const_list, true);
    // Unlike the other lists, idata_list stays in the order it was filled, and each entry counts
    // towards the sum.
    idata_size = 0;
    for (uint32_t i = 0; i < vec_size(idata_list); i++)
        idata_size += typeSize(static_cast<symbol *>(vec_get(idata_list, i))->s_type);
    stable_order_layout(nv_list);
    stable_order_layout(bss_list);
    nv_size = sum_sizes(nv_list, true);
    bss_size = sum_sizes(bss_list, true);
}
