// The least of the target set-up, psect logic, function entry, interrupt
// levels and data placement that pointer sizes and declaration checks need.
// Weak, so that the owning modules' definitions take their place.
#include <map>
#include <string_view>

#include "codegen/front/config.h"
#include "codegen/front/main.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/select/fnhelpers.h"
#include "codegen/zim/targetstate.h"
#include "device/chip.h"
#include "support/vector.h"

namespace {
bool abs_const, sec_const;
std::map<const symbol *, uint32_t> *space_info;
vector *linear_objects;

const varspace *common_space()
{
    for (uint32_t i = 0; i < vec_size(space_list); i++) {
        const varspace *s = static_cast<const varspace *>(vec_get(space_list, i));
        if (s->v_name && std::string_view(s->v_name) == "COMMON")
            return s;
    }
    return nullptr;
}
}    // namespace

__attribute__((weak)) void psect_setAbsConst(void) { abs_const = true; }
__attribute__((weak)) void psect_setSecConst(void) { sec_const = true; }

// The string-table size rules belong to the target set-up; until it stands,
// the table is in use unless the enhanced mid-range or placed constants forbid it.
__attribute__((weak)) bool strtab_enabled(void) { return !(mode_word & M_ZIM14E) && !abs_const && !sec_const; }

__attribute__((weak)) void btemp_markUsed(symbol *) {}
__attribute__((weak)) void int_declFunc(symbol *) {}

// Recorded by the target set-up when it carves the temporary area and sizes
// the spaces; until it stands they stay 0 and the answers below are worked
// out from the spaces as the set-up would.
__attribute__((weak)) uint32_t btemp_size;
__attribute__((weak)) uint32_t btemp_address;
__attribute__((weak)) uint32_t largest_spaceSize;

uint32_t target_largestDataSpace(void)
{
    if (largest_spaceSize)
        return largest_spaceSize;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < vec_size(space_list); i++) {
        const varspace *s = static_cast<const varspace *>(vec_get(space_list, i));
        if (s->v_space == 1 && s->v_bank >= -1 && !(s->v_flags & VS_NOPLACE) && s->v_size > largest)
            largest = s->v_size;
    }
    return largest;
}

// Without the set-up's figures: the area at the top of common RAM, 2 bytes
// for the compiled stack model and 12 for the others on the mid-range kinds,
// up to 8 on the baseline.
bool btemp_range(uint32_t *first, uint32_t *last)
{
    if (btemp_size) {
        *first = btemp_address;
        *last = btemp_address + btemp_size - 1;
        return true;
    }
    const varspace *c = common_space();
    if (!c || !cur_chip || c->v_size == 0)
        return false;
    uint32_t size;
    if (chip_isMidrange(cur_chip))
        size = (data_stack_model & (STACK_HYBRID | STACK_REENTRANT)) ? 12 : 2;
    else
        size = c->v_size >= 8 ? 8 : c->v_size >= 5 && (summary_mode || addrqual_policy == 2 || addrqual_policy == 4)
                                        ? 4 : c->v_size;
    if (size > c->v_size)
        return false;
    *first = c->v_base + c->v_size - size;
    *last = c->v_base + c->v_size - 1;
    return true;
}

__attribute__((weak)) uint32_t sym_spaceInfo(bool set, uint32_t bits, symbol *sym)
{
    if (!space_info)
        space_info = new std::map<const symbol *, uint32_t>;
    while (sym && (sym->s_flags & SF_MEMBER) && sym->s_owner)
        sym = sym->s_owner;
    if (set) {
        (*space_info)[sym] |= bits;
        return 0;
    }
    auto it = space_info->find(sym);
    return it == space_info->end() ? 0 : it->second;
}

__attribute__((weak)) void linear_addObject(symbol *sym)
{
    if (!linear_objects)
        linear_objects = VEC_CREATE();
    vec_addUnique(linear_objects, sym);
}
__attribute__((weak)) bool linear_placementDone(void) { return false; }
__attribute__((weak)) vector *linear_bankedSpaces(void) { return nullptr; }
