// Linear-memory placement of the enhanced mid-range: objects larger than a
// bank are laid over the general-purpose RAM of neighbouring banks, from the
// top of one bank down through the banks below it, which the linear view of
// the device's data memory joins into one range.
#include <algorithm>
#include <vector>

#include "codegen/front/backend.h"
#include "codegen/front/datalists.h"
#include "codegen/front/main.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "codegen/select/outbuf.h"
#include "codegen/zim/dataobj.h"
#include "codegen/zim/setup.h"
#include "codegen/zim/startup.h"
#include "codegen/zim/targetstate.h"
#include "device/chip.h"
#include "device/lists.h"
#include "support/alert.h"
#include "support/vector.h"

namespace {

vector *objects;        // symbol *: the objects that need linear memory
vector *banked;         // varspace *: the banks they may use, highest first
// Set as soon as a placement pass starts, so linear_placementDone answers true even when there was
// nothing to place; linear_reset clears it.
bool placed;
memclass *bigram_use;   // the linear ranges of the BIGRAM spaces and what is taken

uint32_t size_of(const symbol *s) { return s->s_type ? typeSize(s->s_type) : 0; }

// Descending bank order is what walk relies on: it steps through the vector by index and expects
// the next lower bank to follow. Base, order and serial only break ties within one bank.
int cmp_banked(const void *pa, const void *pb)
{
    const varspace *a = *static_cast<varspace *const *>(pa), *b = *static_cast<varspace *const *>(pb);
    if (a->v_bank != b->v_bank)
        return a->v_bank > b->v_bank ? -1 : 1;
    if ((a->v_flags & 0x8) && (b->v_flags & 0x8)) {
        if (a->v_base != b->v_base)
            return a->v_base > b->v_base ? -1 : 1;
    } else if (a->v_order != b->v_order) {
        return a->v_order > b->v_order ? -1 : 1;
    }
    if (a->v_serial != b->v_serial)
        return a->v_serial > b->v_serial ? -1 : 1;
    return 0;
}

// linear_placeObjects takes the sorted vector from its end, so an object that compares lower here
// is placed later. Among SF_LINEARMEM objects, that leaves the initialised ones after the others
// and, within each group, the larger ones after the smaller.
int cmp_objects(const void *pa, const void *pb)
{
    const symbol *a = *static_cast<symbol *const *>(pa), *b = *static_cast<symbol *const *>(pb);
    const bool la = a->s_flags & SF_LINEARMEM, lb = b->s_flags & SF_LINEARMEM;
    if (la != lb)
        return la ? -1 : 1;
    if (la) {
        const bool ia = vec_size(a->s_initlist) != 0, ib = vec_size(b->s_initlist) != 0;
        if (ia != ib)
            return ia ? -1 : 1;
        if (size_of(a) != size_of(b))
            return size_of(a) > size_of(b) ? -1 : 1;
    }
    const bool aa = a->s_flags & SF_LINEARABS, ab = b->s_flags & SF_LINEARABS;
    if (aa != ab)
        return aa ? -1 : 1;
    if (aa && a->s_value != b->s_value)
        return a->s_value < b->s_value ? -1 : 1;
    return symCmpLayout(pa, pb);
}

varspace *space_at(uint32_t i) { return static_cast<varspace *>(vec_get(banked, i)); }

void make_bigram_ranges(void)
{
    // Range ends are inclusive: base 8192 with size 80 gives 8192 to 8271. An empty space is
    // skipped because its end would fall below its start.
    bigram_use = new memclass{};
    for (uint32_t i = 0; i < vec_size(bigram_spaces); i++) {
        const auto *s = static_cast<const varspace *>(vec_get(bigram_spaces, i));
        if (s->v_size)
            class_add_range_whole(bigram_use, MEM_RANGES, s->v_base, s->v_base + s->v_size - 1);
    }
}

bool range_isFree(uint32_t lo, uint32_t hi)
{
    // The lo <= hi test also rejects a start that wrapped around: place_one computes lo as hi + 1
    // - size in unsigned arithmetic, which wraps when the object is larger than hi + 1.
    memrange r{lo, hi, nullptr};
    return lo <= hi && class_range_free(&r, bigram_use);
}

// The walk from space k down through the banks below it, for N bytes.
// Answers the space the last part fits in (N then holds the bytes that go
// there), or -1. The placing pass writes the reservations and takes the bytes.
int walk(uint32_t k, uint32_t &N, int32_t prev_bank, bool placing, const char *name)
{
    for (uint32_t c = k; c < vec_size(banked); c++) {
        varspace *s = space_at(c);
        // INT32_MIN lifts the neighbour test for the first space. After that the bank must drop by
        // exactly one, so a missing bank or a second space in the same bank ends the walk.
        if (prev_bank != INT32_MIN && s->v_bank != prev_bank - 1)
            return -1;
        // A used-up space would leave a hole in the linear range, so the walk can't cross it.
        if (s->v_size == 0)
            return -1;
        // The last part isn't reserved here; place_one does that with the remaining N. With three
        // spaces of 80 bytes and N = 200, the walk takes 80 and 80 and answers the third space
        // with N = 40.
        if (N <= s->v_size)
            return int(c);
        N -= s->v_size;
        if (placing) {
            out_printf("DABS 1,%u,%d\t;%s\n", s->v_base, int(s->v_size), name);
            s->v_size = 0;
        }
        prev_bank = s->v_bank;
    }
    return -1;
}

// Works in two rounds over the same loop. The first only tests whether a chain of banks fits and
// its linear range is free; the second, with placing set, starts at the same space again, writes
// the DABS lines and shrinks the spaces.
void place_one(symbol *o)
{
    const char *name = o->s_basename ? o->s_basename : "";
    const uint32_t size = size_of(o);
    const bool linabs = o->s_flags & SF_LINEARABS;
    if (linabs)
        o->s_flags |= SF_ABSOLUTE;
    sym_spaceInfo(true, SPACEINFO_LINEAR, o);
    if (!size)
        return;
    // Banked address of the object's last byte, from which the placement works downwards. It is
    // used only for linear-absolute objects.
    const uint32_t E = linabs && size ? chip_linearToBanked(cur_chip, uint32_t(o->s_value) + size - 1) : 0;

    uint32_t i = 0;
    bool placing = false;
    for (;;) {
        uint32_t j = i;
        for (; j < vec_size(banked); j++) {
            const varspace *s = space_at(j);
            // A linear-absolute object can end only in the space that holds E; other objects may
            // start from any space with room left.
            if (s->v_size && (!linabs || (s->v_base <= E && E < s->v_base + s->v_size)))
                break;
        }
        // Only the loop ends here, so the search for a BIGRAM space below still runs with the
        // value the symbol has.
        if (j >= vec_size(banked)) {
            symSetMsgPosIfKnown(o);
            alert_msg_once(1250, long(size), "s", name);
            break;
        }
        i = j + 1;
        varspace *sj = space_at(j);
        // Taken afresh for each attempt, because walk counts N down.
        uint32_t N = size;
        // A linear-absolute object that ends in this bank and begins in it too.
        const bool within = linabs && E + 1 - sj->v_base >= size;
        int fit = int(j);
        if (linabs && !within) {
            // The bytes from the start of this space up to E. With base 32 and E = 111 that is 80,
            // so an object of 100 bytes leaves N = 20 for the bank below.
            const uint32_t part = E + 1 - sj->v_base;
            N -= part;
            if (placing) {
                out_printf("DABS 1,%u,%llu\t;%s\n", sj->v_base, static_cast<unsigned long long>(part), name);
                // What lies above E stays available. With base 32, size 96 and E = 111, 16 bytes
                // remain from 112. The size must be computed before the base changes.
                sj->v_size = sj->v_base + sj->v_size - (E + 1);
                sj->v_base = E + 1;
            }
            i = j + 2;
            fit = walk(j + 1, N, sj->v_bank, placing, name);
        } else if (!linabs) {
            fit = walk(j, N, INT32_MIN, placing, name);
        }
        if (fit < 0)
            continue;
        if (!placing) {
            uint32_t lo, hi;
            if (linabs) {
                lo = uint32_t(o->s_value);
                hi = lo + size - 1;
            } else {
                // The object ends at the top of the first space, so its linear start follows from
                // its end: hi = 8431 and size 200 give lo = 8232.
                hi = chip_bankedToLinear(cur_chip, sj->v_base + sj->v_size - 1);
                lo = hi + 1 - size;
            }
            if (range_isFree(lo, hi)) {
                class_add_range_whole(bigram_use, MEM_INUSE, lo, hi);
                placing = true;
                // Goes back to the same space for the placing round; nothing has shrunk since the
                // test, so it is chosen again.
                i = j;
            }
            continue;
        }
        varspace *f = space_at(uint32_t(fit));
        if (within) {
            out_printf("DABS 1,%u,%d\t;%s\n", E + 1 - size, int(size), name);
            if (E + 1 == f->v_base + f->v_size)
                f->v_size -= size;
            break;
        }
        // The remainder sits at the top of the lowest space, where it meets the bank above in the
        // linear view. Base 160, size 80 and N = 40 give 200, which is the object's first byte and
        // therefore its address.
        const uint32_t at = f->v_base + f->v_size - N;
        out_printf("DABS 1,%u,%d\t;%s\n", at, int(N), name);
        if (!linabs) {
            o->s_value = chip_bankedToLinear(cur_chip, at);
            o->s_flags |= SF_ABSOLUTE | SF_LINEARPLACED;
        }
        f->v_size -= N;
        break;
    }

    for (uint32_t k = 0; k < vec_size(bigram_spaces); k++) {
        auto *b = static_cast<varspace *>(vec_get(bigram_spaces, k));
        // The whole object must lie inside one BIGRAM space. The end is computed in 64 bits so
        // that base plus size can't wrap.
        if (b->v_base <= o->s_value && o->s_value + size <= uint64_t(b->v_base) + b->v_size) {
            o->s_space = b;
            return;
        }
    }
    symSetMsgPosIfKnown(o);
    alert_msg_once(1262, name, "data");
}

}    // namespace

void linear_addObject(symbol *sym)
{
    if (!objects)
        objects = VEC_CREATE();
    vec_addUnique(objects, sym);
    linear_objects = 1;
}

bool linear_placementDone(void) { return placed; }
vector *linear_bankedSpaces(void) { return banked; }

void linear_reset(void)
{
    objects = banked = nullptr;
    placed = false;
    bigram_use = nullptr;
}

void linear_placeObjects(void)
{
    if (!arch_isEnhancedMid() || summary_mode)
        return;
    // Set before the test for an empty list, so later callers can tell that placement has run.
    placed = true;
    if (!vec_size(objects))
        return;
    banked = VEC_CREATE();
    for (uint32_t i = 0; i < vec_size(space_list); i++) {
        auto *s = static_cast<varspace *>(vec_get(space_list, i));
        // Requires a known bank and some room, since walk compares bank numbers and stops at empty
        // spaces.
        if (s->v_space == 1 && s->v_unitbits == 8 && s->v_bank >= 0 && !(s->v_flags & VS_NOPLACE) && s->v_size)
            vec_append(banked, s);
    }
    vec_sort(banked, cmp_banked);
    vec_sort(objects, cmp_objects);
    for (memspace *m = device_memspaces; m; m = m->next)
        space_drop_pending(m);
    make_bigram_ranges();
    for (uint32_t n = vec_size(objects); n-- > 0;)
        place_one(static_cast<symbol *>(vec_get(objects, n)));
    range_listsReset();
}

void emit_dataObjects(void) { linear_placeObjects(); }
