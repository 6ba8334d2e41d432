// What pointer sizes and declaration checks need of the target set-up, and
// the least of the psect logic, function entry, interrupt levels and data
// placement (weak, so that the owning modules' definitions take their place).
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
bool abs_const, sec_const;

}    // namespace

__attribute__((weak)) void psect_setAbsConst(void) { abs_const = true; }
__attribute__((weak)) void psect_setSecConst(void) { sec_const = true; }

// The string-table size rules belong to the target set-up; until it stands,
// the table is in use unless the enhanced mid-range or placed constants forbid it.
__attribute__((weak)) bool strtab_enabled(void) { return !(mode_word & M_ZIM14E) && !abs_const && !sec_const; }

// The psect module's choice, directive and end of a function, until they stand.
struct tnode;
__attribute__((weak)) void psect_chooseKind(symbol *, uint32_t) {}
__attribute__((weak)) void psect_emit(const tnode *, bool) {}
__attribute__((weak)) void psect_endFunction(void) {}

uint32_t target_largestDataSpace(void) { return largest_spaceSize; }

bool btemp_range(uint32_t *first, uint32_t *last)
{
    if (!btemp_size)
        return false;
    *first = btemp_address;
    *last = btemp_address + btemp_size - 1;
    return true;
}

// The psect logic's constant descriptors: until it stands, the few that the
// data writer and the final output choose, with the table's names and flags.
__attribute__((weak)) psect_kind *psect_kindDesc(unsigned kind)
{
    static std::map<unsigned, psect_kind> made;
    static const std::map<unsigned, std::pair<const char *, const char *>> rows = {
        {7, {"strings", "class=STRING,delta=2,noexec"}},
        {13, {"strings", "class=STRING,delta=2,noexec"}},
        {16, {"functab", "class=ENTRY,delta=2"}},
        {17, {"stringtext", "class=STRCODE,delta=2,reloc=256,noexec"}},
        {18, {"stringtext%u", "class=ENTRY,delta=2,noexec"}},
        {19, {"stringtext%u", "class=STRCODE,delta=2,noexec"}},
    };
    auto row = rows.find(kind);
    if (row == rows.end())
        return nullptr;
    psect_kind &p = made[kind];
    p.p_name = row->second.first;
    p.p_flags = row->second.second;
    p.p_kind = 2;
    p.p_id = kind;
    return &p;
}
__attribute__((weak)) uint32_t psect_pendingKind(void) { return 0; }
__attribute__((weak)) bool psect_stringRefsUnwritten(void) { return false; }
