// What pointer sizes and declaration checks need of the target set-up, and
// the least of the final output and data placement (weak, so that the
// owning modules' definitions take their place).
#include <map>

#include "codegen/front/config.h"
#include "codegen/front/main.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/select/fnhelpers.h"
#include "codegen/zim/setup.h"
#include "codegen/zim/targetstate.h"
#include "device/chip.h"
#include "support/vector.h"

namespace {
std::map<const symbol *, uint32_t> *space_info;
vector *linear_objects;

}    // namespace

// The function-pointer tables and the final output, until they stand.
__attribute__((weak)) void func_addrTaken(symbol *) {}
__attribute__((weak)) void emit_final(void) {}

uint32_t target_largestDataSpace(void) { return largest_spaceSize; }

bool btemp_range(uint32_t *first, uint32_t *last)
{
    if (!btemp_size)
        return false;
    *first = btemp_address;
    *last = btemp_address + btemp_size - 1;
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
